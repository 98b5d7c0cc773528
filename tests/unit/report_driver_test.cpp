// Whole runs and listings through the report driver, byte for byte.
#include "report_driver.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "report_test_support.hpp"
#include "scratch_dir.hpp"

namespace {

using namespace report_test;
using runner::ColourChoice;
using runner::OutputFormat;
using runner::RunOptions;
namespace event = runner::event;

// Fits runs with the default elapsed time of 1500ms and nothing filtered out.
const std::string nine_passed_summary =
    "\ntest result: ok. 9 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 1.50s\n\n";

// The thread count decides the layout of the pretty report. The default of 4 gives a concurrent
// run, which writes each name together with its result; a test that needs the serial layout passes
// 1.
RunOptions options_with(OutputFormat format, ColourChoice colour = ColourChoice::Never, std::uint64_t threads = 4) {
    RunOptions options;
    options.format = format;
    options.colour = colour;
    options.test_threads = threads;
    return options;
}

std::vector<runner::FinishedTest> all_passing(const std::vector<TestEntry>& tests) {
    std::vector<runner::FinishedTest> results;
    for (const auto& test : tests) results.push_back(finished(test, Verdict::Passed));
    return results;
}

struct Outcome {
    IoResult<bool> result;
    std::string text;
};

// Plays a scripted list of events through the driver in place of real tests. The driver is handed
// the nine tests each time, but the counts in the report come from the events, so a script may
// describe fewer. The clock is made to step by `elapsed`, which is where the "finished in" time
// comes from.
Outcome run(const RunOptions& options, std::vector<runner::RunEvent> events,
            std::chrono::nanoseconds elapsed = 1500ms, ConsoleKind kind = ConsoleKind::EscapeTerminal) {
    FakeConsole console(kind);
    const auto tests = nine_tests();
    auto result =
        runner::run_with_report(options, tests, console, scripted(std::move(events)), stepping_clock(elapsed));
    // Checked for every run made through this helper: a piece must be flushed before the next is
    // written, so that progress is visible while a test is still running.
    EXPECT_LE(console.most_unflushed_writes, 1u) << "a piece was not flushed before the next";
    EXPECT_TRUE(console.all_flushed());
    return {std::move(result), console.text};
}

using unit::ScratchDir;

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps line endings as they are on disk, so the comparison is exact to the byte.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

TEST(RunReport, AllNinePassingConcurrentPrettyReport) {
    const auto tests = nine_tests();
    auto results = all_passing(tests);
    // The expected lines are built from the swapped list, so the test fails if the report puts
    // results back into the order of the test list.
    std::swap(results[0], results[5]);  // finishing order, not start order
    std::string expected = "\nrunning 9 tests\n";
    for (const auto& result : results) expected += "test " + std::string(result.entry.name) + " ... ok\n";
    expected += nine_passed_summary;

    // The first argument of run_events is the number of tests filtered out, which the summary
    // repeats.
    auto outcome = run(options_with(OutputFormat::Pretty), run_events(0, results));
    ASSERT_TRUE(outcome.result.ok());
    EXPECT_TRUE(outcome.result.value());
    EXPECT_EQ(outcome.text, expected);
}

TEST(RunReport, ColoursResultWordsOnlyWhereTheConsoleShowsThem) {
    const auto tests = nine_tests();
    const std::vector results{finished(tests[0], Verdict::Passed)};
    const std::string coloured = "\nrunning 1 test\ntest golden_cleanup_session_empty ... <green>ok</>\n"
                                 "\ntest result: <green>ok</>. 1 passed; 0 failed; 0 ignored; 0 measured; "
                                 "8 filtered out; finished in 1.50s\n\n";
    const std::string plain = "\nrunning 1 test\ntest golden_cleanup_session_empty ... ok\n"
                              "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; "
                              "8 filtered out; finished in 1.50s\n\n";
    EXPECT_EQ(run(options_with(OutputFormat::Pretty, ColourChoice::Always), run_events(8, results)).text, coloured);
    // Even ColourChoice::Always gives plain text here, because this console kind can't show
    // colours. The choice alone doesn't decide it.
    EXPECT_EQ(run(options_with(OutputFormat::Pretty, ColourChoice::Always), run_events(8, results), 1500ms,
                  ConsoleKind::PlainStdout).text, plain);
    EXPECT_EQ(run(options_with(OutputFormat::Pretty, ColourChoice::Never), run_events(8, results)).text, plain);
}

TEST(RunReport, OneFailureShowsItsCapturedOutputThenTheSortedNames) {
    const auto tests = nine_tests();
    auto results = all_passing(tests);
    // The captured text starts and ends with a newline of its own. The report must keep both and
    // add one more at the end, which gives the blank lines around it in the expected text.
    const std::string captured =
        "\nthread 'golden_setup' (4242) panicked at tests/golden_vornik.cpp:201:5:\nexit code mismatch\n";
    results[5] = finished(tests[5], Verdict::Failed, captured);
    std::string expected = "\nrunning 9 tests\n";
    for (const auto& result : results) {
        expected += "test " + std::string(result.entry.name) + " ... ";
        expected += result.result.kind == Verdict::Passed ? "<green>ok</>\n" : "<red>FAILED</>\n";
    }
    expected += "\nfailures:\n\n---- golden_setup stdout ----\n" + captured + "\n" +
                "\nfailures:\n    golden_setup\n"
                "\ntest result: <red>FAILED</>. 8 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
                "finished in 0.01s\n\n";

    // The elapsed 12ms is shown with two decimals as 0.01s.
    auto outcome = run(options_with(OutputFormat::Pretty, ColourChoice::Always), run_events(0, results), 12ms);
    ASSERT_TRUE(outcome.result.ok());
    EXPECT_FALSE(outcome.result.value());
    EXPECT_EQ(outcome.text, expected);
}

TEST(RunReport, FilterThatSelectsNothing) {
    // All nine tests are filtered out. A run without tests counts as a success, so the value is
    // true, and 3ms shows as 0.00s.
    auto outcome = run(options_with(OutputFormat::Pretty), run_events(9, {}), 3ms);
    ASSERT_TRUE(outcome.result.ok());
    EXPECT_TRUE(outcome.result.value());
    EXPECT_EQ(outcome.text, "\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; "
                            "9 filtered out; finished in 0.00s\n\n");
}

TEST(RunReport, SerialRunShowsTheNameBeforeTheResultAndTheLongRunningNotice) {
    const auto tests = nine_tests();
    // The order matters: the removed count comes first, then the selected count with the seed,
    // then the tests. The two sevens are different things, one the filtered-out count and the
    // other the shuffle seed. One thread makes the run serial, so each Starting is followed by its
    // own Finished.
    const std::vector<runner::RunEvent> events{
        event::RemovedCount{7},
        event::SelectedCount{2, 7},
        event::Starting{tests[1]},
        event::RunningLong{tests[1]},
        event::Finished{finished(tests[1], Verdict::Passed)},
        event::Starting{tests[2]},
        event::Finished{finished(tests[2], Verdict::Ignored)},
    };
    auto outcome = run(options_with(OutputFormat::Pretty, ColourChoice::Never, 1), events);
    ASSERT_TRUE(outcome.result.ok());
    // The name is already on the line when the notice arrives, so the notice continues that line
    // and ends it, and "ok" lands on a line of its own. The second test has no notice, so its
    // result follows its name directly.
    EXPECT_EQ(outcome.text,
              "\nrunning 2 tests (shuffle seed: 7)\n"
              "test golden_deliver ... test golden_deliver has been running for over 60 seconds\nok\n"
              "test golden_deliver_no_target ... ignored\n"
              "\ntest result: ok. 1 passed; 0 failed; 1 ignored; 0 measured; 7 filtered out; finished in 1.50s\n\n");
}

TEST(RunReport, QuietRunWrapsBeforeAFailureLine) {
    const auto tests = nine_tests();
    auto results = all_passing(tests);
    results[3] = finished(tests[3], Verdict::Failed, "boom\n");
    auto outcome = run(options_with(OutputFormat::Terse), run_events(0, results));
    ASSERT_TRUE(outcome.result.ok());
    EXPECT_FALSE(outcome.result.value());
    // Three passes leave three dots on an open line. Before the failure can be named, that line is
    // closed with the count so far, " 3/9". The remaining five passes start a new row of dots,
    // which the newline at the head of the failures section ends. Three and five dots make up the
    // 8 passed.
    EXPECT_EQ(outcome.text,
              "\nrunning 9 tests\n... 3/9\ngolden_list_empty --- FAILED\n....."
              "\nfailures:\n\n---- golden_list_empty stdout ----\nboom\n\n\nfailures:\n    golden_list_empty\n"
              "\ntest result: FAILED. 8 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 1.50s\n\n");
}

TEST(RunReport, QuietRunOfNinePassesEndsTheDotsWithTheSummary) {
    auto outcome = run(options_with(OutputFormat::Terse), run_events(0, all_passing(nine_tests())));
    // Nothing ends the row of dots itself: the newline that opens the summary does it. A count
    // such as " 3/9" appears only when the row is broken off.
    EXPECT_EQ(outcome.text, "\nrunning 9 tests\n........." + nine_passed_summary);
}

TEST(RunReport, ShowOutputListsSuccessesWithTheirOutput) {
    const auto tests = nine_tests();
    // The tests finish in the order 6, 1, 0, which the result lines keep, while the closing list
    // of names is sorted. Only golden_deliver printed something, so it alone gets an output
    // section.
    const std::vector results{finished(tests[6], Verdict::Passed), finished(tests[1], Verdict::Passed, "hello\n"),
                              finished(tests[0], Verdict::Passed)};
    auto options = options_with(OutputFormat::Pretty);
    options.show_output = true;
    auto outcome = run(options, run_events(6, results));
    EXPECT_EQ(outcome.text,
              "\nrunning 3 tests\ntest golden_stop_all ... ok\ntest golden_deliver ... ok\n"
              "test golden_cleanup_session_empty ... ok\n"
              "\nsuccesses:\n\n---- golden_deliver stdout ----\nhello\n\n"
              "\nsuccesses:\n    golden_cleanup_session_empty\n    golden_deliver\n    golden_stop_all\n"
              "\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 6 filtered out; finished in 1.50s\n\n");
}

TEST(RunReport, NoteOfAFailedWithNoteFollowsItsOutputInTheFailures) {
    const auto tests = nine_tests();
    // Covers a note without output and a note after output. The note takes the place of the
    // missing output in the first section, so that the section isn't dropped as silent. The one
    // newline added after a section merely ends the note's line, so no blank line stands between
    // the two sections.
    const std::vector results{
        finished(tests[0], Verdict::FailedWithNote, "", std::nullopt, "test did not panic as expected"),
        finished(tests[1], Verdict::FailedWithNote, "printed\n", std::nullopt, "panicked after reporting success"),
    };
    auto outcome = run(options_with(OutputFormat::Pretty), run_events(7, results));
    EXPECT_EQ(outcome.text,
              "\nrunning 2 tests\ntest golden_cleanup_session_empty ... FAILED\ntest golden_deliver ... FAILED\n"
              "\nfailures:\n\n---- golden_cleanup_session_empty stdout ----\nnote: test did not panic as expected\n"
              "---- golden_deliver stdout ----\nprinted\nnote: panicked after reporting success\n"
              "\nfailures:\n    golden_cleanup_session_empty\n    golden_deliver\n"
              "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 7 filtered out; "
              "finished in 1.50s\n\n");
}

TEST(RunReport, TimeFailuresHaveTheirOwnSectionInPrettyButNotInTerse) {
    const auto tests = nine_tests();
    // The test over its limit finishes first, yet its section comes after the one for ordinary
    // failures. The ordinary failure has no output and no measured time, so it gets neither an
    // output section nor a time suffix. Both kinds count together in "2 failed".
    const std::vector results{finished(tests[4], Verdict::OverTime, "slow output\n", 1200ms),
                              finished(tests[2], Verdict::Failed)};
    auto options = options_with(OutputFormat::Pretty);
    options.time_limits = runner::TimeLimits{true};
    EXPECT_EQ(run(options, run_events(7, results)).text,
              "\nrunning 2 tests\n"
              "test golden_session_resume_empty ... FAILED (time limit exceeded) <1.200s>\n"
              "test golden_deliver_no_target ... FAILED\n"
              "\nfailures:\n\nfailures:\n    golden_deliver_no_target\n"
              "\nfailures (time limit exceeded):\n\n---- golden_session_resume_empty stdout ----\nslow output\n\n"
              "\nfailures (time limit exceeded):\n    golden_session_resume_empty\n"
              "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 7 filtered out; "
              "finished in 1.50s\n\n");

    options.format = OutputFormat::Terse;
    // The terse report has no section for time failures. The test is named on its progress line
    // and counted in the summary, but the failures section stays empty and its captured output
    // isn't shown. No dots came before it, so no count such as " 3/9" is written either.
    EXPECT_EQ(run(options, run_events(7, {results[0]})).text,
              "\nrunning 1 test\ngolden_session_resume_empty --- FAILED\n"
              "\nfailures:\n\nfailures:\n"
              "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 7 filtered out; "
              "finished in 1.50s\n\n");
}

TEST(RunReport, JsonRunLines) {
    const auto tests = nine_tests();
    // The times show how numbers are written: 250ms becomes 0.25 and 3s becomes 3, without
    // trailing zeros. The quotes and the newline in the second output have to be escaped.
    const std::vector results{finished(tests[0], Verdict::Passed, "", 250ms),
                              finished(tests[1], Verdict::Failed, "a \"b\"\n", 3s)};
    auto options = options_with(OutputFormat::Json, ColourChoice::Always);
    // The last 7 is the shuffle seed and the first the filtered-out count. The script starts both
    // tests before it finishes either, as the expected lines show.
    auto outcome = run(options, run_events(7, results, 7), 1500ms);
    ASSERT_TRUE(outcome.result.ok());
    EXPECT_FALSE(outcome.result.value());
    // ColourChoice::Always must not put marks into the JSON. The "stdout" key is there only for
    // the test that has output, and a single failed test turns the closing suite event into
    // "failed".
    EXPECT_EQ(outcome.text,
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2, \"shuffle_seed\": 7 }\n"
              "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"golden_cleanup_session_empty\" }\n"
              "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"golden_deliver\" }\n"
              "{ \"type\": \"test\", \"name\": \"golden_cleanup_session_empty\", \"event\": \"ok\", "
              "\"exec_time\": 0.25 }\n"
              "{ \"type\": \"test\", \"name\": \"golden_deliver\", \"event\": \"failed\", \"exec_time\": 3, "
              "\"stdout\": \"a \\\"b\\\"\\n\" }\n"
              "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 1, \"ignored\": 0, "
              "\"measured\": 0, \"filtered_out\": 7, \"exec_time\": 1.5 }\n");
}

TEST(RunReport, JunitRunIsOneLine) {
    const auto tests = nine_tests();
    auto outcome = run(options_with(OutputFormat::Junit), run_events(0, all_passing(tests)));
    ASSERT_TRUE(outcome.result.ok());
    EXPECT_TRUE(outcome.result.value());
    std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
                           "package=\"test\" id=\"0\" errors=\"0\" failures=\"0\" tests=\"9\" skipped=\"0\" >";
    // These results carry no measured time, which the report writes as time="0". The test cases
    // follow each other without line breaks, and the only newline is the one after the closing
    // tag.
    for (const auto& test : tests)
        expected += "<testcase classname=\"integration\" name=\"" + std::string(test.name) + "\" time=\"0\"/>";
    expected += "<system-out/><system-err/></testsuite></testsuites>\n";
    EXPECT_EQ(outcome.text, expected);
}

TEST(RunReport, ConsoleErrorEndsTheReportAtOnce) {
    const auto tests = nine_tests();
    auto results = all_passing(tests);
    // One failure with output makes the run pass through the failures section too, so that the
    // console calls made there are also among those that fail.
    results[2] = finished(tests[2], Verdict::Failed, "captured\n");
    for (const auto format : {OutputFormat::Pretty, OutputFormat::Terse, OutputFormat::Json, OutputFormat::Junit}) {
        // Count the console calls of a whole run, then fail each one of them in turn.
        FakeConsole counting;
        const auto options = options_with(format, ColourChoice::Always);
        ASSERT_TRUE(runner::run_with_report(options, tests, counting, scripted(run_events(0, results)),
                                            stepping_clock(1s)).ok());
        const std::size_t text_size = counting.text.size();
        // The loop has no bound of its own. It ends when `failing` lies past the last console
        // call, so that the run succeeds. That last run must write as much text as the counting
        // run, which shows that the loop didn't stop early.
        for (std::size_t failing = 0;; ++failing) {
            FakeConsole console;
            console.fail_from_call(failing);
            auto result = runner::run_with_report(options, tests, console, scripted(run_events(0, results)),
                                                  stepping_clock(1s));
            if (result.ok()) {
                EXPECT_EQ(console.text.size(), text_size);
                break;
            }
            // Whichever call fails, the caller must get the console's error itself, and the driver
            // must not touch the console again, not even to write a summary.
            EXPECT_EQ(result.error(), IoError::os(32));
            EXPECT_EQ(console.calls_after_failure, 0u) << "format " << int(format) << ", call " << failing;
        }
    }
}

TEST(RunReport, LogFileGetsOneLinePerResult) {
    ScratchDir dir;
    const auto path = dir / "run.log";
    // The temporary stream is closed at the end of this statement, before the driver opens the
    // same file. The old line must be gone from the result, so the log is replaced, not appended
    // to.
    std::ofstream(path) << "left over from an earlier run\n";
    const auto tests = nine_tests();
    TestEntry ignored_with_reason = tests[4];
    ignored_with_reason.ignore_message = "not yet";
    // One result of each verdict, and an ignored test both with and without a reason, since a note
    // or a reason goes between the verdict and the name.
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
    auto outcome = run(options, run_events(3, results));
    ASSERT_TRUE(outcome.result.ok());
    // The log shows each measured time although these options set no time limits, unlike the
    // console, where the suffix needs them. A result without a time just ends after the name.
    // Reading the file here also requires that the driver has written everything out before it
    // returns.
    EXPECT_EQ(read_file(path),
              "ok golden_cleanup_session_empty <0.012s>\n"
              "failed golden_deliver <2.000s>\n"
              "failed: test did not panic as expected golden_deliver_no_target\n"
              "ignored golden_list_empty\n"
              "ignored: not yet golden_session_resume_empty\n"
              "failed (time limit exceeded) golden_setup <1.500s>\n");
}

TEST(RunReport, LogFileInAMissingDirectoryIsAnIoErrorBeforeAnyOutput) {
    ScratchDir dir;
    auto options = options_with(OutputFormat::Pretty);
    // The log file could be created, but not the directory above it, so opening it fails. That has
    // to happen before the header is written, or the console would show the start of a run that
    // never took place.
    options.logfile = (dir / "missing" / "run.log").string();
    auto outcome = run(options, run_events(0, all_passing(nine_tests())));
    ASSERT_FALSE(outcome.result.ok());
    EXPECT_EQ(outcome.result.error().kind(), runner::ErrorKind::NotFound);
    EXPECT_EQ(outcome.text, "");

    FakeConsole console;
    // A listing opens its log before its output as well.
    EXPECT_FALSE(runner::list_with_report(options, nine_tests(), console).ok());
    EXPECT_EQ(console.text, "");
}

TEST(RunReport, ErrorFromTheEventSourceStopsBeforeTheSummary) {
    FakeConsole console;
    const auto tests = nine_tests();
    // Stands in for a run that breaks down after it has announced its tests. Like a real source it
    // must hand back a bad status from on_event at once, because that is how a console error stops
    // the run.
    const runner::EventSource failing = [](const RunOptions&, std::span<const TestEntry>,
                                           const std::function<IoStatus(runner::RunEvent&&)>& on_event) {
        if (auto status = on_event(event::RemovedCount{0}); !status) return status;
        if (auto status = on_event(event::SelectedCount{9, std::nullopt}); !status) return status;
        return IoStatus{IoError::kind_only(runner::ErrorKind::StorageFull)};
    };
    auto result = runner::run_with_report(options_with(OutputFormat::Pretty), tests, console, failing,
                                          stepping_clock(1s));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), runner::ErrorKind::StorageFull);
    // What was already written stays, but there is no summary, since its counts would describe a
    // run that didn't finish.
    EXPECT_EQ(console.text, "\nrunning 9 tests\n");
}

TEST(ShouldColour, FollowsTheColourChoiceAndAsksTheTerminalOnlyForAuto) {
    struct Case { ColourChoice choice; bool no_capture; bool terminal; bool colour; bool asks; };
    // Always and Never settle the matter without a question, and Always holds even with
    // no_capture. Auto with no_capture gives no colour whatever the terminal is, so it isn't asked
    // there either.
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
        // The terminal check is passed as a callback that records its call, so the test can tell
        // an answer that was never needed from one that was ignored.
        EXPECT_EQ(runner::should_colour(options, [&] { asked = true; return c.terminal; }), c.colour);
        EXPECT_EQ(asked, c.asks);
    }
}

TEST(ListReport, PrettyListingOfTheNineTests) {
    std::string expected;
    for (const auto& test : nine_tests()) expected += std::string(test.name) + ": test\n";
    // There is no separate JUnit listing: that format gives the same text as the pretty one.
    // Colour is set to Always to show that listings stay without marks.
    for (const auto format : {OutputFormat::Pretty, OutputFormat::Junit}) {
        FakeConsole console;
        RunOptions options;
        options.format = format;
        options.colour = ColourChoice::Always;
        ASSERT_TRUE(runner::list_with_report(options, nine_tests(), console).ok());
        EXPECT_EQ(console.text, expected + "\n9 tests, 0 benchmarks\n");
    }
    FakeConsole console;
    RunOptions options;
    options.format = OutputFormat::Terse;
    ASSERT_TRUE(runner::list_with_report(options, nine_tests(), console).ok());
    // The terse listing is the bare list, without the blank line and the count.
    EXPECT_EQ(console.text, expected);
}

TEST(ListReport, PrettyListingCountsSingularAndEmpty) {
    RunOptions options;
    options.filters = {"golden_setup"};
    // With exact set, a filter has to equal the whole name. It stays set for the second listing
    // below.
    options.exact = true;
    FakeConsole one;
    ASSERT_TRUE(runner::list_with_report(options, nine_tests(), one).ok());
    EXPECT_EQ(one.text, "golden_setup: test\n\n1 test, 0 benchmarks\n");

    options.filters = {"nothing matches this"};
    FakeConsole none;
    ASSERT_TRUE(runner::list_with_report(options, nine_tests(), none).ok());
    // With nothing listed, the blank line that otherwise separates the names from the count is
    // left out too.
    EXPECT_EQ(none.text, "0 tests, 0 benchmarks\n");
}

TEST(ListReport, JsonListingWritesDiscoveryEvents) {
    FakeConsole console;
    RunOptions options;
    options.format = OutputFormat::Json;
    ASSERT_TRUE(runner::list_with_report(options, nine_tests(), console).ok());
    std::string expected = "{ \"type\": \"suite\", \"event\": \"discovery\" }\n";
    // Each line repeats the position from the test's own entry, so this follows changes in the
    // table of nine tests. The path holds one backslash, which JSON writes as two and this C++
    // literal as four. A test without an ignore message gets an empty string, not a missing key.
    for (const auto& test : nine_tests()) {
        expected += "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"" + std::string(test.name) +
                    "\", \"ignore\": false, \"ignore_message\": \"\", \"source_path\": \"tests\\\\golden_vornik.cpp\", "
                    "\"start_line\": " + std::to_string(test.start_line) + ", \"start_col\": " +
                    std::to_string(test.start_col) + ", \"end_line\": " +
                    std::to_string(test.end_line) + ", \"end_col\": " + std::to_string(test.end_col) + " }\n";
    }
    expected += "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 9, \"benchmarks\": 0, \"total\": 9, "
                "\"ignored\": 0 }\n";
    EXPECT_EQ(console.text, expected);
}

TEST(ListReport, LogFileGetsOneLinePerListedTest) {
    ScratchDir dir;
    RunOptions options;
    options.logfile = (dir / "list.log").string();
    // Without exact, a filter matches any part of a name, so this one selects two of the nine
    // tests. The log holds only those two, with the kind in front of the name, the reverse of the
    // "name: test" on the console.
    options.filters = {"deliver"};
    FakeConsole console;
    ASSERT_TRUE(runner::list_with_report(options, nine_tests(), console).ok());
    EXPECT_EQ(read_file(dir / "list.log"), "test golden_deliver\ntest golden_deliver_no_target\n");
}

}  // namespace
