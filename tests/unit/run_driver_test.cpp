// Whole runs and listings through the report driver, byte for byte: a few representative ones
// in every format against golden files, and the driver's own duties one by one.
#include "runner/run_driver.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "unit/golden_output.hpp"
#include "unit/report_test_support.hpp"
#include "unit/scratch_dir.hpp"

namespace {

using namespace report_test;
using runner::ColourChoice;
using runner::OutputFormat;
using runner::RunOptions;
namespace event = runner::event;

// The defaults suit a concurrent run whose expected text holds no colour markers; a test that
// needs the serial layout passes 1 for threads.
RunOptions options_with(OutputFormat format, ColourChoice colour = ColourChoice::Never, std::uint64_t threads = 4) {
    RunOptions options;
    options.format = format;
    options.colour = colour;
    options.test_threads = threads;
    return options;
}

// Keeps the order of `tests` and gives no output and no time, so a caller can reorder or replace
// single results afterwards.
std::vector<runner::FinishedTest> all_passing(const std::vector<TestEntry>& tests) {
    std::vector<runner::FinishedTest> results;
    for (const auto& test : tests) results.push_back(finished(test, Verdict::Passed));
    return results;
}

// Holds a copy of the console text, because the FakeConsole that recorded it ends with the call to
// run().
struct Outcome {
    IoResult<bool> result;
    std::string text;
};

// Plays the events through the driver against the sample registry. The clock reads 0 once and
// `elapsed` from then on, so the printed duration doesn't depend on the machine: the default gives
// "finished in 1.50s". Each use also checks the flushing, whatever the calling test is about.
Outcome run(const RunOptions& options, std::vector<runner::RunEvent> events,
            std::chrono::nanoseconds elapsed = 1500ms, ConsoleKind kind = ConsoleKind::EscapeTerminal) {
    FakeConsole console(kind);
    const auto tests = sample_tests();
    auto result =
        runner::run_with_report(options, tests, console, scripted(std::move(events)), stepping_clock(elapsed));
    // At most 1, not exactly 1, because a run that stops before any output, such as one whose log
    // file can't be opened, leaves the count at 0.
    EXPECT_LE(console.most_unflushed_writes, 1u) << "a piece was not flushed before the next";
    EXPECT_TRUE(console.all_flushed());
    return {std::move(result), console.text};
}

using unit::ScratchDir;

// Binary mode keeps line endings as they were written. A file that can't be opened reads as an
// empty string, so a missing log shows up as a mismatch in the caller's comparison.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// A run of the sample tests as the report sees it, and whether it counts as a success.
struct GoldenRun {
    // First part of the golden file's name; the suffix of the format is added to it, as in
    // "run_mixed" + ".jsonl".
    std::string_view name;
    RunOptions options;
    std::vector<runner::RunEvent> events;
    std::chrono::nanoseconds elapsed;
    // The expected value inside the driver's result. A run with failed tests gives false here yet
    // still returns without an I/O error.
    bool succeeds;
};

// Builds the runs afresh on each call. The format set in each run's options is only a starting
// value, since the golden test replaces it with each format in turn.
std::vector<GoldenRun> golden_runs() {
    const auto tests = sample_tests();
    std::vector<GoldenRun> runs;

    // Every test passes, finishing out of start order as in a concurrent run.
    auto passing = all_passing(tests);
    // Makes the order epsilon, beta, beta_two, delta, alpha, gamma, so a report that sorts by name
    // differs from one that follows the events.
    std::swap(passing[0], passing[4]);
    runs.push_back({"run_passing", options_with(OutputFormat::Pretty), run_events(0, passing), 1500ms, true});

    // One of each result, coloured, shuffled, one test filtered out.
    TestEntry reasoned = tests[3];
    // `reasoned` is a copy, so tests[3] stays without a message for the timed run below, where it
    // passes.
    reasoned.ignore_message = "needs a network";
    // The number in brackets after the thread name has the form that unit::masked replaces with
    // TID, so the golden files don't hold it.
    const std::string failure = "\nthread 'beta' (48213) panicked at tests/golden_vornik.cpp:61:13:\n"
                                "assertion `left == right` failed: exit code mismatch for beta\n  left: 1\n right: 0\n"
                                "note: run with `TEST_BACKTRACE=1` environment variable to display a backtrace\n";
    // Five of the six sample tests; gamma is left out and accounts for the removed count of 1
    // passed to run_events. The two failing kinds make the run unsuccessful.
    const std::vector mixed{
        finished(tests[2], Verdict::FailedWithNote, "printed\n", std::nullopt, "test did not panic as expected"),
        finished(tests[0], Verdict::Passed, "hello\n"),
        finished(tests[1], Verdict::Failed, failure),
        finished(reasoned, Verdict::Ignored),
        finished(tests[4], Verdict::Passed),
    };
    runs.push_back({"run_mixed", options_with(OutputFormat::Pretty, ColourChoice::Always), run_events(1, mixed, 7),
                    12ms, false});

    // One test at a time with --ensure-time and --show-output: times coloured by the thresholds,
    // the long-running notice, the time-limit section and the successes' output.
    RunOptions timed = options_with(OutputFormat::Pretty, ColourChoice::Always, 1);
    timed.time_limits = runner::TimeLimits{true};
    timed.show_output = true;
    // Written out by hand because run_events starts all tests before the first one finishes and
    // has no long-running notice. In a serial run each Starting is followed by the end of the same
    // test. The elapsed 62s covers the three test times, which add up to about 61.6s, and the one
    // OverTime result is enough to make the run fail.
    runs.push_back({"run_timed", timed,
                    {
                        event::RemovedCount{3},
                        event::SelectedCount{3, std::nullopt},
                        event::Starting{tests[0]},
                        event::Finished{finished(tests[0], Verdict::Passed, "hello\n", 12'345'600ns)},
                        event::Starting{tests[1]},
                        event::RunningLong{tests[1]},
                        event::Finished{finished(tests[1], Verdict::OverTime, "slow output\n", 61s)},
                        event::Starting{tests[3]},
                        event::Finished{finished(tests[3], Verdict::Passed, "", 600ms)},
                    },
                    62s, false});
    return runs;
}

// Pairs a format with the ending of its golden file, so that one run or listing can be checked in
// each format by looping over a table.
struct FormatFile {
    OutputFormat format;
    std::string_view suffix;
};
constexpr FormatFile format_files[] = {
    {OutputFormat::Pretty, "_pretty.txt"},
    {OutputFormat::Terse, "_terse.txt"},
    {OutputFormat::Json, ".jsonl"},
    {OutputFormat::Junit, ".xml"},
};

// Three runs in four formats give twelve golden files. SCOPED_TRACE puts the file name into a
// failure message, which would otherwise not tell which combination went wrong.
TEST(WholeOutput, RepresentativeRunsInEveryFormatMatchTheirGoldenFiles) {
    for (const GoldenRun& golden_run : golden_runs()) {
        for (const FormatFile& file : format_files) {
            const std::string name = std::string{golden_run.name} + std::string{file.suffix};
            SCOPED_TRACE(name);
            RunOptions options = golden_run.options;
            // Changes a copy, so the other options of the run, such as colour, threads and time
            // limits, stay the same across the formats.
            options.format = file.format;
            // The events are copied into the call, not moved, because the same run is replayed for
            // the next format.
            const Outcome outcome = run(options, golden_run.events, golden_run.elapsed);
            // An assertion, because the next line reads the value, which only a successful result
            // has.
            ASSERT_TRUE(outcome.result.ok());
            EXPECT_EQ(outcome.result.value(), golden_run.succeeds);
            // Masking hides the digits of times as well, so a golden file can't catch a wrong
            // duration; the exact texts in the RunReport tests do that.
            unit::expect_golden(name, unit::masked(outcome.text));
        }
    }
}

// A listing takes neither events nor a clock, so it calls the driver directly instead of going
// through run(). It has its own suffix table because the JUnit listing isn't XML and so doesn't
// get the ".xml" ending.
TEST(WholeOutput, ListingsInEveryFormatMatchTheirGoldenFiles) {
    // A JUnit listing is plain text, as the pretty one.
    constexpr FormatFile listing_files[] = {
        {OutputFormat::Pretty, "_pretty.txt"},
        {OutputFormat::Terse, "_terse.txt"},
        {OutputFormat::Json, ".jsonl"},
        {OutputFormat::Junit, "_junit.txt"},
    };
    for (const FormatFile& file : listing_files) {
        const std::string name = "list" + std::string{file.suffix};
        SCOPED_TRACE(name);
        FakeConsole console;
        // Colour is forced on, so a colour call made while listing would appear as a marker in the
        // golden text.
        RunOptions options = options_with(file.format, ColourChoice::Always);
        ASSERT_TRUE(runner::list_with_report(options, sample_tests(), console).ok());
        unit::expect_golden(name, unit::masked(console.text));
    }
}

// The golden tests are only as strict as this masking: if it replaced too much, real differences
// in the output would go unnoticed.
TEST(WholeOutput, TheNormaliserMasksThreadIdsAndTimesAndNothingElse) {
    struct Case {
        std::string text;
        std::string masked;
    };
    // Whole digits collapse whatever their number, so <61.000s> and <0.012s> both become <T.TTTs>.
    // The number of decimals does matter: two after "finished in" and three between angle
    // brackets. The last case misses each pattern narrowly, for example with runtime="2", which
    // only ends like a time attribute, and must come back unchanged.
    const Case cases[] = {
        {"thread 'a b' (4242) panicked at f.cpp:1:2:", "thread 'a b' (TID) panicked at f.cpp:1:2:"},
        {"; finished in 12.34s\n", "; finished in T.TTs\n"},
        {"ok <0.012s>, <61.000s>", "ok <T.TTTs>, <T.TTTs>"},
        {"\"exec_time\": 0.25, \"exec_time\": 3 }", "\"exec_time\": T, \"exec_time\": T }"},
        {"name=\"t\" time=\"1.5\"/>", "name=\"t\" time=\"T\"/>"},
        // Other forms stay, so a time printed differently still shows as a difference.
        {"thread 'a' (main) finished in 1.5s <0.01s> \"start_line\": 12 runtime=\"2\"",
         "thread 'a' (main) finished in 1.5s <0.01s> \"start_line\": 12 runtime=\"2\""},
    };
    for (const Case& c : cases) EXPECT_EQ(unit::masked(c.text), c.masked) << c.text;
}

// Three runs with the same events: only the choice and the kind of console differ, so any
// difference in the text comes from those two.
TEST(RunReport, ColoursResultWordsOnlyWhereTheConsoleShowsThem) {
    const auto tests = sample_tests();
    const std::vector results{finished(tests[0], Verdict::Passed)};
    const std::string coloured = "\nrunning 1 test\ntest alpha ... <green>ok</>\n"
                                 "\ntest result: <green>ok</>. 1 passed; 0 failed; 0 ignored; 0 measured; "
                                 "5 filtered out; finished in 1.50s\n\n";
    const std::string plain = "\nrunning 1 test\ntest alpha ... ok\n"
                              "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; "
                              "5 filtered out; finished in 1.50s\n\n";
    EXPECT_EQ(run(options_with(OutputFormat::Pretty, ColourChoice::Always), run_events(5, results)).text, coloured);
    // Even ColourChoice::Always yields no markers here, because a PlainStdout console takes
    // precedence over the choice.
    EXPECT_EQ(run(options_with(OutputFormat::Pretty, ColourChoice::Always), run_events(5, results), 1500ms,
                  ConsoleKind::PlainStdout).text, plain);
    EXPECT_EQ(run(options_with(OutputFormat::Pretty, ColourChoice::Never), run_events(5, results)).text, plain);
}

// A run with no tests counts as a success, not as an error, and still prints its header and
// summary. Its 3ms round down to 0.00 seconds.
TEST(RunReport, FilterThatSelectsNothing) {
    auto outcome = run(options_with(OutputFormat::Pretty), run_events(6, {}), 3ms);
    ASSERT_TRUE(outcome.result.ok());
    EXPECT_TRUE(outcome.result.value());
    EXPECT_EQ(outcome.text, "\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; "
                            "6 filtered out; finished in 0.00s\n\n");
}

// With one thread the name is written when the test starts and the result when it ends. The
// concurrent tests expect whole lines in finishing order instead, although all their tests start
// first.
TEST(RunReport, SerialRunShowsTheNameBeforeTheResultAndTheLongRunningNotice) {
    const auto tests = sample_tests();
    const std::vector<runner::RunEvent> events{
        event::RemovedCount{4},
        event::SelectedCount{2, 7},
        event::Starting{tests[1]},
        event::RunningLong{tests[1]},
        event::Finished{finished(tests[1], Verdict::Passed)},
        event::Starting{tests[2]},
        event::Finished{finished(tests[2], Verdict::Ignored)},
    };
    auto outcome = run(options_with(OutputFormat::Pretty, ColourChoice::Never, 1), events);
    ASSERT_TRUE(outcome.result.ok());
    // The notice arrives while beta's line is still open, so it continues that line, and the "ok"
    // that follows lands on a line of its own. beta_two has no notice and stays on one line.
    EXPECT_EQ(outcome.text,
              "\nrunning 2 tests (shuffle seed: 7)\n"
              "test beta ... test beta has been running for over 60 seconds\nok\n"
              "test beta_two ... ignored\n"
              "\ntest result: ok. 1 passed; 0 failed; 1 ignored; 0 measured; 4 filtered out; finished in 1.50s\n\n");
}

TEST(RunReport, ShowOutputListsSuccessesWithTheirOutput) {
    const auto tests = sample_tests();
    // Finishing order is epsilon, beta, alpha. The result lines keep it, while the closing list of
    // successes is sorted by name.
    const std::vector results{finished(tests[4], Verdict::Passed), finished(tests[1], Verdict::Passed, "hello\n"),
                              finished(tests[0], Verdict::Passed)};
    auto options = options_with(OutputFormat::Pretty);
    options.show_output = true;
    auto outcome = run(options, run_events(3, results));
    // Only beta gets a stdout block, since the other two printed nothing, but all three names are
    // listed.
    EXPECT_EQ(outcome.text,
              "\nrunning 3 tests\ntest epsilon ... ok\ntest beta ... ok\ntest alpha ... ok\n"
              "\nsuccesses:\n\n---- beta stdout ----\nhello\n\n"
              "\nsuccesses:\n    alpha\n    beta\n    epsilon\n"
              "\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out; finished in 1.50s\n\n");
}

// alpha has a note and no output, beta has both. The note alone is enough to give alpha a block,
// where a plain failure without output gets none, as beta_two shows in the next test.
TEST(RunReport, NoteOfAFailedWithNoteFollowsItsOutputInTheFailures) {
    const auto tests = sample_tests();
    const std::vector results{
        finished(tests[0], Verdict::FailedWithNote, "", std::nullopt, "test did not panic as expected"),
        finished(tests[1], Verdict::FailedWithNote, "printed\n", std::nullopt, "panicked after reporting success"),
    };
    auto outcome = run(options_with(OutputFormat::Pretty), run_events(4, results));
    EXPECT_EQ(outcome.text,
              "\nrunning 2 tests\ntest alpha ... FAILED\ntest beta ... FAILED\n"
              "\nfailures:\n\n---- alpha stdout ----\nnote: test did not panic as expected\n"
              "---- beta stdout ----\nprinted\nnote: panicked after reporting success\n"
              "\nfailures:\n    alpha\n    beta\n"
              "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 4 filtered out; "
              "finished in 1.50s\n\n");
}

// An OverTime result is kept apart from the other failures in the pretty report, yet the summary
// counts both kinds together: one of each gives "2 failed".
TEST(RunReport, TimeFailuresHaveTheirOwnSectionInPrettyButNotInTerse) {
    const auto tests = sample_tests();
    const std::vector results{finished(tests[4], Verdict::OverTime, "slow output\n", 1200ms),
                              finished(tests[2], Verdict::Failed)};
    // beta_two failed without output, so the first section shows its name but no stdout block.
    auto options = options_with(OutputFormat::Pretty);
    options.time_limits = runner::TimeLimits{true};
    EXPECT_EQ(run(options, run_events(4, results)).text,
              "\nrunning 2 tests\n"
              "test epsilon ... FAILED (time limit exceeded) <1.200s>\n"
              "test beta_two ... FAILED\n"
              "\nfailures:\n\nfailures:\n    beta_two\n"
              "\nfailures (time limit exceeded):\n\n---- epsilon stdout ----\nslow output\n\n"
              "\nfailures (time limit exceeded):\n    epsilon\n"
              "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 4 filtered out; "
              "finished in 1.50s\n\n");

    // The same options with only the format changed, and epsilon as the only result. Terse counts
    // it as failed but leaves the list of failures empty, and shows neither its time nor its
    // output.
    options.format = OutputFormat::Terse;
    EXPECT_EQ(run(options, run_events(5, {results[0]})).text,
              "\nrunning 1 test\nepsilon --- FAILED\n"
              "\nfailures:\n\nfailures:\n"
              "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 5 filtered out; "
              "finished in 1.50s\n\n");
}

// Each console call can be the one that fails, be it a write, a flush or a colour change, and the
// driver must return that error without touching the console again.
TEST(RunReport, ConsoleErrorEndsTheReportAtOnce) {
    const auto tests = sample_tests();
    auto results = all_passing(tests);
    // A failure with output adds the failures section to the report, so the calls that print it
    // are tried as well.
    results[2] = finished(tests[2], Verdict::Failed, "captured\n");
    for (const auto format : {OutputFormat::Pretty, OutputFormat::Terse, OutputFormat::Json, OutputFormat::Junit}) {
        // Count the console calls of a whole run, then fail each one of them in turn.
        FakeConsole counting;
        const auto options = options_with(format, ColourChoice::Always);
        // This run without failures supplies the length of the complete text and shows that the
        // events themselves cause no error.
        ASSERT_TRUE(runner::run_with_report(options, tests, counting, scripted(run_events(0, results)),
                                            stepping_clock(1s)).ok());
        const std::size_t text_size = counting.text.size();
        // No upper bound is needed: if a whole run makes N console calls, failing from call 0 to
        // N-1 must give an error, and failing from call N never takes effect, so that run succeeds
        // and ends the loop.
        for (std::size_t failing = 0;; ++failing) {
            FakeConsole console;
            console.fail_from_call(failing);
            auto result = runner::run_with_report(options, tests, console, scripted(run_events(0, results)),
                                                  stepping_clock(1s));
            if (result.ok()) {
                // Guards against leaving the loop too early: if the driver ignored a failed write
                // and reported success, the recorded text would be shorter than the complete one.
                EXPECT_EQ(console.text.size(), text_size);
                break;
            }
            EXPECT_EQ(result.error(), IoError::os(32));
            // The failing call itself isn't counted, so 0 means that not even a colour reset or a
            // flush was attempted after it.
            EXPECT_EQ(console.calls_after_failure, 0u) << "format " << int(format) << ", call " << failing;
        }
    }
}

TEST(RunReport, LogFileGetsOneLinePerResult) {
    ScratchDir dir;
    const auto path = dir / "run.log";
    // The old line is missing from the expected content below, so the driver must replace an
    // existing log instead of appending to it. The temporary stream closes the file at the end of
    // this statement, before the run opens it.
    std::ofstream(path) << "left over from an earlier run\n";
    const auto tests = sample_tests();
    TestEntry ignored_with_reason = tests[4];
    ignored_with_reason.ignore_message = "not yet";
    // One result for each form a log line can take here: with and without a time, a note or a
    // reason for ignoring.
    const std::vector results{
        finished(tests[0], Verdict::Passed, "", 12'345'600ns),
        finished(tests[1], Verdict::Failed, "out\n", 2s),
        finished(tests[2], Verdict::FailedWithNote, "", std::nullopt, "test did not panic as expected"),
        finished(tests[3], Verdict::Ignored),
        finished(ignored_with_reason, Verdict::Ignored),
        finished(tests[5], Verdict::OverTime, "", 1500ms),
    };
    auto options = options_with(OutputFormat::Pretty);
    options.logfile = path.string();
    auto outcome = run(options, run_events(0, results));
    ASSERT_TRUE(outcome.result.ok());
    // A note or reason stands between the status and the name, and the time comes last, only for
    // results that have one: 12'345'600ns becomes <0.012s>, while beta_two has none. The "time
    // limit exceeded" wording appears although this run sets no time limits.
    EXPECT_EQ(read_file(path),
              "ok alpha <0.012s>\n"
              "failed beta <2.000s>\n"
              "failed: test did not panic as expected beta_two\n"
              "ignored delta\n"
              "ignored: not yet epsilon\n"
              "failed (time limit exceeded) gamma <1.500s>\n");
}

// The driver doesn't create the directory. Since the console stays empty, the log must be opened
// before the header is printed, for a run and for a listing alike.
TEST(RunReport, LogFileInAMissingDirectoryIsAnIoErrorBeforeAnyOutput) {
    ScratchDir dir;
    auto options = options_with(OutputFormat::Pretty);
    options.logfile = (dir / "missing" / "run.log").string();
    auto outcome = run(options, run_events(0, all_passing(sample_tests())));
    ASSERT_FALSE(outcome.result.ok());
    EXPECT_EQ(outcome.result.error().kind(), runner::ErrorKind::NotFound);
    EXPECT_EQ(outcome.text, "");

    // The listing gets a console of its own, as the one used for the run was local to run().
    FakeConsole console;
    EXPECT_FALSE(runner::list_with_report(options, sample_tests(), console).ok());
    EXPECT_EQ(console.text, "");
}

// The error comes from the source itself while the console works, so it must reach the caller with
// its kind intact.
TEST(RunReport, ErrorFromTheEventSourceStopsBeforeTheSummary) {
    FakeConsole console;
    const auto tests = sample_tests();
    // Built by hand because scripted() can only replay events and has no error of its own to
    // return. It passes on a failed status from on_event, as a source has to if the report is to
    // stop at a console error.
    const runner::EventSource failing = [](const RunOptions&, std::span<const TestEntry>,
                                           const std::function<IoStatus(runner::RunEvent&&)>& on_event) {
        if (auto status = on_event(event::RemovedCount{0}); !status) return status;
        if (auto status = on_event(event::SelectedCount{6, std::nullopt}); !status) return status;
        return IoStatus{IoError::kind_only(runner::ErrorKind::StorageFull)};
    };
    auto result = runner::run_with_report(options_with(OutputFormat::Pretty), tests, console, failing,
                                          stepping_clock(1s));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), runner::ErrorKind::StorageFull);
    // The header was already out when the source failed; no summary follows, so a broken run can't
    // be mistaken for a finished one.
    EXPECT_EQ(console.text, "\nrunning 6 tests\n");
}

// The terminal check is handed over as a callable, and `asks` records whether it may be called at
// all. Only Auto with output capture on needs the answer; with no_capture set, Auto means no
// colour even on a terminal.
TEST(ShouldColour, FollowsTheColourChoiceAndAsksTheTerminalOnlyForAuto) {
    struct Case { ColourChoice choice; bool no_capture; bool terminal; bool colour; bool asks; };
    const Case cases[] = {
        {ColourChoice::Never, false, true, false, false},
        {ColourChoice::Always, true, false, true, false},
        {ColourChoice::Auto, false, true, true, true},
        {ColourChoice::Auto, false, false, false, true},
        {ColourChoice::Auto, true, true, false, false},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.colour = c.choice;
        options.no_capture = c.no_capture;
        bool asked = false;
        // The lambda notes that it was called before it answers, which lets the next line tell an
        // unneeded question from a correct result.
        EXPECT_EQ(runner::should_colour(options, [&] { asked = true; return c.terminal; }), c.colour);
        EXPECT_EQ(asked, c.asks);
    }
}

// The count uses the singular for exactly 1 and the plural for 0, and the blank line before it is
// left out when no test is listed.
TEST(ListReport, PrettyListingCountsSingularAndEmpty) {
    RunOptions options;
    options.filters = {"delta"};
    options.exact = true;
    FakeConsole one;
    ASSERT_TRUE(runner::list_with_report(options, sample_tests(), one).ok());
    EXPECT_EQ(one.text, "delta: test\n\n1 test, 0 benchmarks\n");

    // Only the filter is replaced; `exact` is still set from the first listing.
    options.filters = {"nothing matches this"};
    FakeConsole none;
    ASSERT_TRUE(runner::list_with_report(options, sample_tests(), none).ok());
    EXPECT_EQ(none.text, "0 tests, 0 benchmarks\n");
}

// With `exact` left at its default, the filter "beta" also selects beta_two, because the name
// contains it.
TEST(ListReport, LogFileGetsOneLinePerListedTest) {
    ScratchDir dir;
    RunOptions options;
    options.logfile = (dir / "list.log").string();
    options.filters = {"beta"};
    FakeConsole console;
    ASSERT_TRUE(runner::list_with_report(options, sample_tests(), console).ok());
    // The log puts the kind before the name, "test beta", where the pretty console listing has it
    // after, as in "delta: test", and it has no closing count.
    EXPECT_EQ(read_file(dir / "list.log"), "test beta\ntest beta_two\n");
}

}  // namespace
