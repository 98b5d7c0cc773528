// The variables by which CI systems and build tools steer a run, read from a given environment;
// the split into shards; the reports of tests tried more than once; NO_COLOR.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runner/ci_environment.hpp"
#include "runner/report/json_report.hpp"
#include "runner/report/junit_report.hpp"
#include "runner/report/pretty_report.hpp"
#include "runner/report/report_files.hpp"
#include "runner/run_driver.hpp"
#include "runner/sharding.hpp"
#include "unit/raised_failure.hpp"
#include "unit/report_test_support.hpp"
#include "unit/scoped_env.hpp"
#include "unit/scratch_dir.hpp"

namespace {

using golden::testing::message_of;
using report_test::entry;
using report_test::FakeConsole;
using report_test::finished;
using runner::RunOptions;
using runner::Shard;
using Verdict = runner::TestVerdict::Kind;

using Variables = std::map<std::string, std::string>;

// The closure keeps its own copy of the map, so it stays valid when the caller passed a temporary,
// as the RunMarkers test does. A name not in the map gives nullopt, while one mapped to "" gives
// an empty string; the tests rely on that difference between unset and empty.
runner::EnvLookup lookup(const Variables& variables) {
    return [variables](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

// Takes the options by value, so the caller's object stays as it was and the result shows what the
// variables made of that starting point. Passing prepared options stands for choices already made
// on the command line. A refused value leaves as a raised failure, which the tests catch with
// message_of.
RunOptions applied(const Variables& variables, RunOptions options = {}) {
    runner::apply_ci_environment(options, lookup(variables));
    return options;
}

TEST(CiEnvironmentTest, NothingSetChangesNothing) {
    const RunOptions options = applied({});
    EXPECT_EQ(options.shard, std::nullopt);
    EXPECT_EQ(options.retries, 0u);
    EXPECT_FALSE(options.fail_fast);
    EXPECT_TRUE(options.filters.empty());
    EXPECT_EQ(options.junit_file, std::nullopt);
    EXPECT_EQ(options.json_file, std::nullopt);
}

TEST(CiEnvironmentTest, ReadsEveryVariable) {
    // Both JUnit file variables are set here, so the junit_file check below also proves that
    // GOLDEN_JUNIT_FILE wins over XML_OUTPUT_FILE.
    const RunOptions options = applied({{"TEST_TOTAL_SHARDS", "3"},
                                        {"TEST_SHARD_INDEX", "2"},
                                        {"GOLDEN_RETRIES", "2"},
                                        {"TESTBRIDGE_TEST_ONLY", "deliver"},
                                        {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1"},
                                        {"GOLDEN_JUNIT_FILE", "ours.xml"},
                                        {"XML_OUTPUT_FILE", "bazel.xml"},
                                        {"GOLDEN_JSON_FILE", "events.json"}});
    // Shard takes the index first and the total second. The index counts from 0, so 2 of 3 is the
    // last shard.
    EXPECT_EQ(options.shard, (Shard{2, 3}));
    EXPECT_EQ(options.retries, 2u);
    EXPECT_EQ(options.filters, std::vector<std::string>{"deliver"});
    EXPECT_TRUE(options.fail_fast);
    EXPECT_EQ(options.junit_file, "ours.xml");
    EXPECT_EQ(options.json_file, "events.json");
}

TEST(CiEnvironmentTest, BazelsFileAndFilterServeWhereOursAndTheCommandLineGiveNone) {
    EXPECT_EQ(applied({{"XML_OUTPUT_FILE", "bazel.xml"}}).junit_file, "bazel.xml");
    // An empty GOLDEN_JUNIT_FILE counts as not given, so the value of XML_OUTPUT_FILE is still
    // used.
    EXPECT_EQ(applied({{"XML_OUTPUT_FILE", "bazel.xml"}, {"GOLDEN_JUNIT_FILE", ""}}).junit_file, "bazel.xml");
    RunOptions filtered;
    // A filter already present is kept alone: the variable's value is neither appended nor put in
    // its place.
    filtered.filters = {"setup"};
    EXPECT_EQ(applied({{"TESTBRIDGE_TEST_ONLY", "deliver"}}, filtered).filters, std::vector<std::string>{"setup"});
    EXPECT_FALSE(applied({{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "0"}}).fail_fast);
    EXPECT_EQ(applied({{"GOLDEN_RETRIES", "0"}}).retries, 0u);
    // An empty value leaves the count at 0, whereas a word such as "two" is refused in the next
    // test.
    EXPECT_EQ(applied({{"GOLDEN_RETRIES", ""}}).retries, 0u);
}

TEST(CiEnvironmentTest, InvalidValuesAreRefusedNamingTheVariable) {
    struct Case {
        Variables variables;
        std::string message;
    };
    // Each row pairs a set of variables with the whole message expected. The shard index must lie
    // in 0 to total - 1, so with a total of 3 the value 3 is the first one too high and the
    // message gives 0 to 2. The row with " 1" shows that a leading space is not skipped. Either
    // shard variable without the other is refused, and 101 is the first retry count above the
    // limit of 100.
    const std::vector<Case> cases{
        {{{"TEST_TOTAL_SHARDS", "three"}, {"TEST_SHARD_INDEX", "0"}},
         "TEST_TOTAL_SHARDS is `three`, should be a positive integer."},
        {{{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}}, "TEST_TOTAL_SHARDS is `0`, should be a positive integer."},
        {{{"TEST_TOTAL_SHARDS", "-3"}, {"TEST_SHARD_INDEX", "0"}}, "TEST_TOTAL_SHARDS is `-3`, should be a positive integer."},
        {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "3"}},
         "TEST_SHARD_INDEX is `3`, should be a number from 0 to 2 (below TEST_TOTAL_SHARDS=3)."},
        {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", " 1"}},
         "TEST_SHARD_INDEX is ` 1`, should be a number from 0 to 2 (below TEST_TOTAL_SHARDS=3)."},
        {{{"TEST_TOTAL_SHARDS", "3"}},
         "TEST_SHARD_INDEX is unset, should be the shard's number from 0 to 2 with TEST_TOTAL_SHARDS=3."},
        {{{"TEST_SHARD_INDEX", "1"}}, "TEST_SHARD_INDEX is set without TEST_TOTAL_SHARDS; set both, or neither."},
        {{{"GOLDEN_RETRIES", "two"}}, "GOLDEN_RETRIES is `two`, should be a whole number from 0 to 100."},
        {{{"GOLDEN_RETRIES", "101"}}, "GOLDEN_RETRIES is `101`, should be a whole number from 0 to 100."},
        {{{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "yes"}},
         "TESTBRIDGE_TEST_RUNNER_FAIL_FAST is `yes`, should be 1 or 0."},
        {{{"GOLDEN_JUNIT_FILE", "same.out"}, {"GOLDEN_JSON_FILE", "same.out"}},
         "GOLDEN_JSON_FILE names the JUnit report's file too (`same.out`); give each report a file of its own."},
    };
    for (const Case& refused : cases) {
        // The resulting options are discarded, since only the message of the raised failure
        // matters. Comparing it in full pins the variable's name, the quoted value and the allowed
        // range together.
        EXPECT_EQ(message_of([&] { (void)applied(refused.variables); }), refused.message);
    }
}

std::vector<runner::TestEntry> named(const std::vector<std::string>& names) {
    std::vector<runner::TestEntry> entries;
    for (const std::string& name : names) entries.push_back(entry(name));
    return entries;
}

// Builds a std::string from each name, so the result can be compared with plain lists of names and
// does not depend on the entries, which are often temporaries.
std::vector<std::string> names_of(const std::vector<runner::TestEntry>& entries) {
    std::vector<std::string> names;
    for (const runner::TestEntry& test : entries) names.emplace_back(test.name);
    return names;
}

TEST(ShardingTest, EveryTestInExactlyOneShardBalancedWithinOne) {
    const std::vector<std::string> names{"golden_setup", "golden_deliver", "golden_list_empty", "golden_stop_all",
                                         "golden_unknown_cmd", "golden_deliver_no_target", "golden_stop_nonexistent",
                                         "golden_cleanup_session_empty", "golden_session_resume_empty", "golden_extra",
                                         "golden_more"};
    // With 11 names these totals cover the whole list in one shard, uneven splits (4 shards can
    // only be 3, 3, 3 and 2), exactly one test per shard, and more shards than tests, where 12
    // shards must leave one empty without failing.
    for (const std::uint64_t total : {1u, 2u, 3u, 4u, 11u, 12u}) {
        // A multiset keeps duplicates, so a test handed to two shards makes the comparison fail
        // just as a lost one does; a plain set would hide the repetition.
        std::multiset<std::string> seen;
        // Starts at the highest possible size, and largest at the lowest, so the first shard sets
        // both. After that largest is never below smallest, and the unsigned subtraction cannot
        // wrap.
        std::size_t smallest = names.size();
        std::size_t largest = 0;
        for (std::uint64_t index = 0; index < total; ++index) {
            const std::vector<std::string> part = names_of(runner::shard_part(named(names), Shard{index, total}));
            seen.insert(part.begin(), part.end());
            smallest = std::min(smallest, part.size());
            largest = std::max(largest, part.size());
        }
        EXPECT_EQ(seen, std::multiset<std::string>(names.begin(), names.end())) << total << " shards";
        EXPECT_LE(largest - smallest, 1u) << total << " shards";
    }
}

TEST(ShardingTest, TheSplitDependsOnlyOnTheNamesAndKeepsTheRunOrder) {
    const std::vector<std::string> names{"d", "a", "c", "e", "b"};
    // The same names in the opposite order: b, e, c, a, d. Shard 0 of 2 then yields e, c, a, which
    // turned round equals the a, c, e taken from the first list. A split by position in the list
    // would put d, c, b in shard 0 both ways, but so would many others, hence the exact lists
    // checked after the loop.
    std::vector<std::string> reversed(names.rbegin(), names.rend());
    for (std::uint64_t index = 0; index < 2; ++index) {
        const auto part = names_of(runner::shard_part(named(names), Shard{index, 2}));
        auto other = names_of(runner::shard_part(named(reversed), Shard{index, 2}));
        // The same tests, each run in the order the shard was given them.
        std::reverse(other.begin(), other.end());
        EXPECT_EQ(part, other);
    }
    // By name: a, c, e in shard 0 and b, d in shard 1, in the given order.
    EXPECT_EQ(names_of(runner::shard_part(named(names), Shard{0, 2})), (std::vector<std::string>{"a", "c", "e"}));
    // Sorted, the names are a, b, c, d, e, and shard 1 gets the second and fourth. They come out
    // as d, b because d stands before b in the given list: sorting decides membership, not the
    // order of running.
    EXPECT_EQ(names_of(runner::shard_part(named(names), Shard{1, 2})), (std::vector<std::string>{"d", "b"}));
    // Without a shard the list passes through whole and in its order.
    EXPECT_EQ(names_of(runner::shard_part(named(names), std::nullopt)), names);
}

TEST(NoColorTest, TurnsAutoColourOffOnATerminalButNotAnExplicitChoice) {
    // Answers that the output is a terminal every time, so only the colour choice and NO_COLOR can
    // change the results below.
    const auto terminal = [] { return true; };
    RunOptions options;
    // Holds only if NO_COLOR is unset or empty in the environment the test program itself was
    // started with.
    EXPECT_TRUE(runner::should_colour(options, terminal));
    {
        // The inner block ends this setting before the empty one is made further down, so the two
        // never overlap.
        const unit::ScopedEnv no_color("NO_COLOR", "1");
        EXPECT_FALSE(runner::should_colour(options, terminal));
        options.colour = runner::ColourChoice::Always;
        EXPECT_TRUE(runner::should_colour(options, terminal));
        // Back to Auto, because with Always the last check would pass whatever NO_COLOR held.
        options.colour = runner::ColourChoice::Auto;
    }
    // An empty NO_COLOR counts as unset and leaves automatic colour on.
    const unit::ScopedEnv empty("NO_COLOR", "");
    EXPECT_TRUE(runner::should_colour(options, terminal));
}

// The two failed tries before the last.
void add_failed_tries(runner::FinishedTest& made) {
    for (const char* n : {"1", "2"}) {
        // The reference points into the vector and is used only until the next emplace_back, which
        // may move the elements.
        runner::FailedTry& tried = made.failed_tries.emplace_back();
        tried.result.kind = Verdict::Failed;
        tried.message = std::string{"left: "} + n + " right: 0";
        // The string_view makes this a comparison of characters; comparing n with a bare literal
        // would compare addresses.
        tried.output = n == std::string_view{"1"} ? "first try\n" : "second try\n";
    }
}

// A test that failed twice, then passed; and one that failed all three tries.
runner::FinishedTest flaky_test(const runner::TestEntry& test) {
    // The finished test itself carries the verdict and output of the last try, while the earlier
    // ones sit in failed_tries. A passed verdict with failed tries behind it is what the reports
    // show as flaky.
    runner::FinishedTest made = finished(test, Verdict::Passed, "third try\n");
    add_failed_tries(made);
    return made;
}

runner::FinishedTest failing_test(const runner::TestEntry& test) {
    runner::FinishedTest made = finished(test, Verdict::Failed, "third try\n");
    // The last try's message goes on the test itself. The 3 continues the 1 and 2 of the failed
    // tries, so a report that mixes up the tries shows it in the text.
    made.message = "left: 3 right: 0";
    add_failed_tries(made);
    return made;
}

TEST(RetryReportTest, PrettyNamesFlakyTestsAndCountsThemWhenRetriesAreOn) {
    const auto tests = report_test::sample_tests();
    FakeConsole out;
    RunOptions options;
    options.test_threads = 2;
    options.colour = runner::ColourChoice::Always;
    // Two retries allow three tries in all, which matches the two failed tries plus the last one
    // in the samples.
    options.retries = 2;
    const auto events = report_test::run_events(0, {flaky_test(tests[0]), failing_test(tests[1])});
    // A clock that stands still makes the elapsed time zero, so the summary's "finished in 0.00s"
    // is stable.
    const auto clock = [] { return std::chrono::nanoseconds{0}; };
    auto run = runner::run_with_report(options, tests, out, report_test::scripted(events), clock);
    ASSERT_TRUE(run);
    // Two separate answers: the run object itself holds when the reporting worked, and the value
    // in it is false because beta failed.
    EXPECT_FALSE(*run);
    // The number is the two failed tries plus the one that passed.
    EXPECT_NE(out.text.find("test alpha ... <green>ok</><yellow> (flaky: passed on try 3)</>\n"), std::string::npos)
        << out.text;
    EXPECT_NE(out.text.find("test beta ... <red>FAILED</> (failed 3 tries)\n"), std::string::npos) << out.text;
    // A test that never passed shows the output of every try, oldest first, with the final try's
    // output last under its own heading.
    EXPECT_NE(out.text.find("---- beta stdout ----\n=== try 1 of 3 failed\nfirst try\n=== try 2 of 3 failed\n"
                            "second try\n=== try 3 of 3 failed\nthird try\n"),
              std::string::npos)
        << out.text;
    // Flaky is not an outcome of its own: alpha counts as passed and once more as flaky, so passed
    // and failed still add up to the 2 tests.
    EXPECT_NE(out.text.find("1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; 1 flaky; finished in 0.00s"),
              std::string::npos)
        << out.text;
}

TEST(RetryReportTest, JunitHasFlakyAndRerunFailuresWithTheirMessagesAndOutput) {
    const auto tests = report_test::sample_tests();
    FakeConsole out(runner::ConsoleKind::PlainStdout);
    runner::JunitReport report(out, runner::ReportSettings{});
    ASSERT_TRUE(report.begin_run(2, std::nullopt));
    ASSERT_TRUE(report.test_finished(flaky_test(tests[0])));
    ASSERT_TRUE(report.test_finished(failing_test(tests[1])));
    // No driver runs here, so the totals it would have gathered are filled in by hand to agree
    // with the two tests reported above.
    runner::RunTally tally;
    tally.total = 2;
    tally.passed = 1;
    tally.failed = 1;
    ASSERT_TRUE(report.end_run(tally));
    // A newline in the output is written as &#xA; between two CDATA sections, so "first try\n"
    // leaves an empty section at its end. Since alpha passed in the end, both failed tries become
    // flakyFailure and there is no failure element.
    EXPECT_NE(out.text.find("<testcase classname=\"integration\" name=\"alpha\" time=\"0\">"
                            "<flakyFailure message=\"left: 1 right: 0\" type=\"assert\"><system-out><![CDATA[first "
                            "try]]>&#xA;<![CDATA[]]></system-out></flakyFailure>"
                            "<flakyFailure message=\"left: 2 right: 0\" type=\"assert\"><system-out><![CDATA[second "
                            "try]]>&#xA;<![CDATA[]]></system-out></flakyFailure></testcase>"),
              std::string::npos)
        << out.text;
    // For a test that never passed, the first try becomes the failure element with its output, and
    // tries 2 and 3 follow as rerunFailure. The last of them takes its message, "left: 3 right:
    // 0", from the finished test and not from failed_tries.
    EXPECT_NE(out.text.find("<testcase classname=\"integration\" name=\"beta\" time=\"0\">"
                            "<failure type=\"assert\"/><system-out><![CDATA[first try]]>&#xA;<![CDATA[]]></system-out>"
                            "<rerunFailure message=\"left: 2 right: 0\" type=\"assert\"><system-out><![CDATA[second "
                            "try]]>&#xA;<![CDATA[]]></system-out></rerunFailure>"
                            "<rerunFailure message=\"left: 3 right: 0\" type=\"assert\"><system-out><![CDATA[third "
                            "try]]>&#xA;<![CDATA[]]></system-out></rerunFailure></testcase>"),
              std::string::npos)
        << out.text;
}

TEST(RetryReportTest, JsonAddsOneLinePerFailedTryAndMarksTheResult) {
    const auto tests = report_test::sample_tests();
    FakeConsole out(runner::ConsoleKind::PlainStdout);
    runner::JsonReport report(out, runner::ReportSettings{});
    ASSERT_TRUE(report.test_finished(flaky_test(tests[0])));
    // The run is never begun or ended here, so the text holds just the lines of this one test and
    // can be compared whole. One call writes three lines: a retry event per failed try, numbered
    // from 1, then the result with 3 tries.
    EXPECT_EQ(out.text,
              "{ \"type\": \"test\", \"name\": \"alpha\", \"event\": \"retry\", \"try\": 1, \"message\": \"left: 1 "
              "right: 0\", \"stdout\": \"first try\\n\" }\n"
              "{ \"type\": \"test\", \"name\": \"alpha\", \"event\": \"retry\", \"try\": 2, \"message\": \"left: 2 "
              "right: 0\", \"stdout\": \"second try\\n\" }\n"
              "{ \"type\": \"test\", \"name\": \"alpha\", \"event\": \"ok\", \"tries\": 3, \"flaky\": true }\n");
}

std::string read_text(const std::filesystem::path& path) {
    // Binary mode keeps the platform from translating line ends, and the stream buffer iterators
    // below keep whitespace, so the text equals the file byte for byte. A file that cannot be
    // opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entries_of(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir)) names.push_back(item.path().filename().string());
    // A directory iterator gives its entries in no specified order, so they are sorted for the
    // comparisons with fixed lists.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReportFileTest, AppearsUnderItsNameOnlyWhenCommittedReplacingWhatStoodThere) {
    const unit::ScratchDir dir("golden-report-file-");
    const std::string path = runner::path_utf8(dir / "junit.xml");
    // The temporary stream closes at the end of the statement, so the old document is on disk
    // before the report file is opened.
    std::ofstream(dir / "junit.xml") << "old document";
    auto file = runner::ReportFile::open(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE((*file)->write("<?xml"));
    ASSERT_TRUE((*file)->write(" new?>"));
    // Until then a reader finds the old document, and the new one beside it.
    EXPECT_EQ(read_text(dir / "junit.xml"), "old document");
    // The two entries are the old junit.xml and the file the new document is being written to.
    EXPECT_EQ(entries_of(dir.path()).size(), 2u);
    ASSERT_TRUE((*file)->commit());
    // Destroys the report file after its commit, which must leave the committed document in place.
    // The arrow reaches the owning pointer inside the result, while (*file)-> above reaches the
    // report file itself.
    file->reset();
    EXPECT_EQ(read_text(dir / "junit.xml"), "<?xml new?>");
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"junit.xml"});

    // A file never committed (a run that ended on an error) leaves nothing.
    auto abandoned = runner::ReportFile::open(runner::path_utf8(dir / "events.json"));
    ASSERT_TRUE(abandoned);
    ASSERT_TRUE((*abandoned)->write("{"));
    // Destroying it without a commit removes what was written, so neither events.json nor a
    // partial file stays beside junit.xml.
    abandoned->reset();
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"junit.xml"});
}

TEST(ReportFileTest, APathThatCannotBeWrittenIsRefusedAtOnceWithTheReason) {
    const unit::ScratchDir dir("golden-report-file-");
    std::filesystem::create_directory(dir / "a_directory");
    // The refusal comes from open itself, before anything is written, so a bad path is known
    // before the tests have run.
    const auto in_directory = runner::ReportFile::open(runner::path_utf8(dir / "a_directory"));
    ASSERT_FALSE(in_directory);
    EXPECT_EQ(in_directory.error().kind(), runner::ErrorKind::IsADirectory);
    // The parent directory does not exist, and open reports that instead of creating it.
    const auto missing = runner::ReportFile::open(runner::path_utf8(dir / "missing" / "junit.xml"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), runner::ErrorKind::NotFound);

    RunOptions options;
    options.json_file = runner::path_utf8(dir / "missing" / "events.json");
    // Constructing ReportFiles is enough to open the requested files, so the failure is raised
    // with no run started.
    const std::string message = message_of([&] { runner::ReportFiles files(options, runner::ReportSettings{}); });
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // reason that follows the colon is the system's wording and differs between platforms.
    EXPECT_EQ(message.rfind("cannot write the JSON report file `" + *options.json_file + "`: ", 0), 0u) << message;
}

TEST(RunMarkersTest, TheStatusFileIsTouchedAndThePrematureExitFileStandsUntilTheRunEndsByItself) {
    const unit::ScratchDir dir("golden-markers-");
    const auto status = dir / "shard-status";
    const auto premature = dir / "premature-exit";
    // The constructor alone creates both files, as the two checks after it show.
    runner::RunMarkers markers(lookup({{"TEST_SHARD_STATUS_FILE", runner::path_utf8(status)},
                                       {"TEST_PREMATURE_EXIT_FILE", runner::path_utf8(premature)}}));
    EXPECT_TRUE(std::filesystem::exists(status));
    EXPECT_TRUE(std::filesystem::exists(premature));
    // Removes only the premature exit file. A run cut off before this call would leave it
    // standing, which is how its presence tells of an early end; the status file stays either way.
    markers.ended_by_itself();
    EXPECT_TRUE(std::filesystem::exists(status));
    EXPECT_FALSE(std::filesystem::exists(premature));

    const std::string missing = runner::path_utf8(dir / "missing" / "premature-exit");
    // Only this variable is set, so the failure can come from nothing else. The message is again
    // checked as a prefix, up to the system's reason.
    EXPECT_EQ(message_of([&] { runner::RunMarkers refused(lookup({{"TEST_PREMATURE_EXIT_FILE", missing}})); })
                  .rfind("TEST_PREMATURE_EXIT_FILE names `" + missing + "`, which cannot be written: ", 0),
              0u);
}

}  // namespace
