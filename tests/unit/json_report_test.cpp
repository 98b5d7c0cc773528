// The JSON event stream: escaping, number forms and the line of every event.
#include "runner/report/json_report.hpp"

#include <gtest/gtest.h>

#include "runner/report/report_time.hpp"
#include "unit/report_test_support.hpp"
#include "unit/report_tool_check.hpp"

namespace {

using namespace report_test;
using runner::JsonReport;
using runner::RunTally;

TEST(JsonNumbers, ShortestRoundTripWithoutExponent) {
    // The text is the exact expected form: no exponent even at the extremes, so 2.5e-10 is spelled
    // with its leading zeros, and 3.0 has no trailing point.
    struct Case { double value; std::string_view text; };
    const Case cases[] = {
        {0.0, "0"},
        {3.0, "3"},
        {0.25, "0.25"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {1e-9, "0.000000001"},
        {2.5e-10, "0.00000000025"},
        {1e16, "10000000000000000"},
        {1e21, "1000000000000000000000"},
        {123456.789, "123456.789"},
    };
    for (const Case& c : cases) {
        const std::string text = runner::plain_decimal(c.value);
        EXPECT_EQ(text, c.text);
        // Exact comparison is intended: the shortest form still has to parse to the same double,
        // not to a near one.
        EXPECT_EQ(std::stod(text), c.value) << "does not read back";
    }
    // Nanoseconds need up to nine decimals: 12,345,678,901ns is 12 seconds and 345,678,901
    // billionths, while zero gets no decimals.
    EXPECT_EQ(runner::plain_seconds(12'345'678'901ns), "12.345678901");
    EXPECT_EQ(runner::plain_seconds(1ns), "0.000000001");
    EXPECT_EQ(runner::plain_seconds(0ns), "0");
}

// Each call uses a new console and reports one finished test without begin_run or end_run, so the
// returned text is just that test's line.
std::string finished_line(const runner::FinishedTest& test, bool show_output = false) {
    FakeConsole console;
    EXPECT_TRUE(JsonReport(console, {.show_output = show_output}).test_finished(test).ok());
    return console.text;
}

TEST(JsonReport, FinishedLineMembersPerVerdict) {
    TestEntry reasoned = entry("t");
    reasoned.ignore_message = "needs \"net\"";
    const std::string head = "{ \"type\": \"test\", \"name\": \"t\", \"event\": ";
    struct Case { runner::FinishedTest test; bool show_output; std::string tail; };
    const Case cases[] = {
        {finished(entry("t"), Verdict::Passed, "printed"), false, "\"ok\" }\n"},
        {finished(entry("t"), Verdict::Passed, "printed"), true, "\"ok\", \"stdout\": \"printed\" }\n"},
        {finished(entry("t"), Verdict::Passed, "", 250ms), true, "\"ok\", \"exec_time\": 0.25 }\n"},
        {finished(entry("t"), Verdict::Failed, "q\" b\\ t\t n\n"), false,
         "\"failed\", \"stdout\": \"q\\\" b\\\\ t\\t n\\n\" }\n"},
        {finished(entry("t"), Verdict::Failed, "\x01\x7F \xFF"), false,
         "\"failed\", \"stdout\": \"\\u0001\\u007f \xEF\xBF\xBD\" }\n"},
        {finished(entry("t"), Verdict::FailedWithNote, "out", 3s, "panic did not contain \"x\""), false,
         "\"failed\", \"exec_time\": 3, \"stdout\": \"out\", \"message\": \"panic did not contain \\\"x\\\"\" }\n"},
        {finished(entry("t"), Verdict::OverTime, "", 2s), false,
         "\"failed\", \"exec_time\": 2, \"reason\": \"time limit exceeded\" }\n"},
        {finished(entry("t"), Verdict::Ignored), false, "\"ignored\" }\n"},
        {finished(reasoned, Verdict::Ignored), false, "\"ignored\", \"message\": \"needs \\\"net\\\"\" }\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(finished_line(c.test, c.show_output), head + c.tail);
}

// A report file's stream: the same report with the file's settings.
std::string file_lines(const std::vector<runner::FinishedTest>& results, std::optional<runner::Shard> shard) {
    FakeConsole console;
    runner::ReportSettings settings;
    // Setting the file member is what switches the report to its fuller form; the tests that leave
    // it unset get the plain lines.
    settings.file = runner::FileReport{"golden_vornik", 0, "ci-host", "2026-12-19T17:03:48.125Z"};
    settings.file->shard = shard;
    JsonReport report(console, settings);
    // The caller keeps the tally and hands it over at the end. No flaky count is set in it, so the
    // one in the closing line comes from the tests the report has seen.
    RunTally tally;
    for (const runner::FinishedTest& test : results) {
        EXPECT_TRUE(report.test_finished(test).ok());
        tally.passed += test.result.kind == Verdict::Passed ? 1 : 0;
        tally.failed += test.result.is_failure() ? 1 : 0;
    }
    tally.suite_time = 2s;
    EXPECT_TRUE(report.end_run(tally).ok());
    return console.text;
}

TEST(JsonReportFile, EachFailureHasItsReasonBesideItsTextAndEveryTestItsTime) {
    runner::FinishedTest bytes = finished(entry("golden_list_empty"), Verdict::Failed, "\x1b[1m");
    bytes.duration = 250ms;
    bytes.message = "assertion `left == right` failed\n  left: [104, 27]\n right: [105]";
    bytes.reason = "stdout of list does not match tests/golden/vornik/list_empty.stdout\nleft: the tool's stdout";
    runner::FinishedTest flaky = finished(entry("golden_setup"), Verdict::Passed);
    flaky.duration = 1s;
    // One failed try before a pass gives a retry line numbered 1 ahead of the ok line, which then
    // shows 2 tries and flaky true.
    runner::FailedTry& tried = flaky.failed_tries.emplace_back();
    tried.result.kind = Verdict::Failed;
    tried.message = "assertion `left == right` failed: exit code mismatch for setup\n  left: 4\n right: 0";
    tried.reason = "exit code of setup testid: 4, expected 0";
    // A note without a separate reason is split too: its first line is the message and the whole
    // note is the text. With no duration, the file form writes exec_time 0 instead of leaving it
    // out.
    runner::FinishedTest noted = finished(entry("golden_deliver"), Verdict::FailedWithNote, "", std::nullopt,
                                          "interrupted: the run was stopped\nbefore it finished");
    const std::string lines = file_lines({bytes, flaky, noted, finished(entry("t"), Verdict::OverTime)}, runner::Shard{1, 3});
    EXPECT_EQ(lines,
              "{ \"type\": \"test\", \"name\": \"golden_list_empty\", \"event\": \"failed\", \"exec_time\": 0.25, "
              "\"stdout\": \"\\\\u{1b}[1m\", \"message\": \"stdout of list does not match "
              "tests/golden/vornik/list_empty.stdout\", \"text\": \"assertion `left == right` failed\\n  left: [104, 27]\\n "
              "right: [105]\\nleft: the tool's stdout\\n\\nleft as text:\\nh\\\\u{1b}\\n\\nright as text:\\ni\" }\n"
              "{ \"type\": \"test\", \"name\": \"golden_setup\", \"event\": \"retry\", \"try\": 1, \"message\": \"exit "
              "code of setup testid: 4, expected 0\", \"text\": \"assertion `left == right` failed: exit code mismatch "
              "for setup\\n  left: 4\\n right: 0\" }\n"
              "{ \"type\": \"test\", \"name\": \"golden_setup\", \"event\": \"ok\", \"exec_time\": 1, \"tries\": 2, "
              "\"flaky\": true }\n"
              "{ \"type\": \"test\", \"name\": \"golden_deliver\", \"event\": \"failed\", \"exec_time\": 0, \"message\": "
              "\"interrupted: the run was stopped\", \"text\": \"interrupted: the run was stopped\\nbefore it finished\" }\n"
              "{ \"type\": \"test\", \"name\": \"t\", \"event\": \"failed\", \"exec_time\": 0, \"reason\": \"time limit "
              "exceeded\", \"message\": \"time limit exceeded\" }\n"
              "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 3, \"ignored\": 0, \"measured\": 0, "
              "\"filtered_out\": 0, \"exec_time\": 2, \"flaky\": 1, \"shard\": 1, \"shards\": 3 }\n");
    // Without shards the closing line names none.
    EXPECT_TRUE(file_lines({}, std::nullopt).ends_with("\"exec_time\": 2, \"flaky\": 0 }\n"));
}

TEST(JsonReport, SuiteAndTestEventLines) {
    FakeConsole console;
    JsonReport report(console, {});
    // Calling begin_run twice gets both forms of the started line, without and with a shuffle
    // seed.
    ASSERT_TRUE(report.begin_run(9, std::nullopt).ok());
    ASSERT_TRUE(report.begin_run(2, 7).ok());
    ASSERT_TRUE(report.test_started(entry("a\"b")).ok());
    ASSERT_TRUE(report.test_running_long(entry("slow")).ok());
    RunTally tally;
    tally.passed = 3;
    tally.ignored = 1;
    tally.filtered_out = 5;
    tally.suite_time = 0ns;
    auto result = report.end_run(tally);
    ASSERT_TRUE(result.ok());
    // The value is the run's verdict, separate from whether the write worked: with 0 failures it
    // is true, though 1 test was ignored.
    EXPECT_TRUE(result.value());
    EXPECT_EQ(console.text,
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 9 }\n"
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2, \"shuffle_seed\": 7 }\n"
              "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"a\\\"b\" }\n"
              "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"slow\" }\n"
              "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 3, \"failed\": 0, \"ignored\": 1, "
              "\"measured\": 0, \"filtered_out\": 5, \"exec_time\": 0 }\n");
}

TEST(JsonReport, ListingLinesCountIgnoredEntries) {
    FakeConsole console;
    JsonReport report(console, {});
    TestEntry ignored = entry("skipped");
    ignored.ignore = true;
    ignored.ignore_message = "later";
    ignored.start_line = 3;
    ignored.end_line = 3;
    ignored.end_col = 11;
    ASSERT_TRUE(report.list_entry(ignored, "test").ok());
    ASSERT_TRUE(report.end_listing(runner::ListingTally{1, 1}).ok());
    // The source path and start_col 4 are not set in this test but come from entry(); JSON
    // escaping doubles the path's single backslash.
    EXPECT_EQ(console.text,
              "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"skipped\", \"ignore\": true, "
              "\"ignore_message\": \"later\", \"source_path\": \"tests\\\\golden_vornik.cpp\", \"start_line\": 3, "
              "\"start_col\": 4, \"end_line\": 3, \"end_col\": 11 }\n"
              "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 1, \"benchmarks\": 0, \"total\": 1, "
              "\"ignored\": 1 }\n");
}

TEST(JsonReport, EveryLineParsesAsJson) {
    if (!tool_available("python3")) GTEST_SKIP() << "python3 not found";
    const auto tests = sample_tests();
    // One result for each of five verdicts, with quotes, line breaks and control bytes in the
    // texts, since an escaping mistake would show as a line the parser rejects.
    const std::vector results{
        finished(tests[0], Verdict::Passed, "", 1ns),
        finished(tests[1], Verdict::Failed, std::string("all\x01 sorts\t\"of\\ \x7F bytes\n\xC3\xA9\xFF\0", 26), 1s),
        finished(tests[2], Verdict::FailedWithNote, "", std::nullopt, "note\nwith \"quotes\""),
        finished(tests[3], Verdict::OverTime, "", 1500ms),
        finished(tests[4], Verdict::Ignored),
    };
    runner::RunOptions options;
    options.format = runner::OutputFormat::Json;
    options.test_threads = 2;
    FakeConsole run_console;
    ASSERT_TRUE(runner::run_with_report(options, tests, run_console, scripted(run_events(4, results, 42)),
                                        stepping_clock(123'456'789ns)).ok());
    FakeConsole list_console;
    ASSERT_TRUE(runner::list_with_report(options, tests, list_console).ok());

    // Splitting on line feeds must leave an empty last piece, which proves the stream ends in one,
    // and each piece before it must parse alone. A blank line or a raw line feed inside a string
    // therefore fails, and so does a byte that is not UTF-8.
    const std::string check =
        "python3 -c \"import json,sys\n"
        "for path in sys.argv[1:]:\n"
        "    lines = open(path, encoding='utf-8').read().split('\\n')\n"
        "    assert lines[-1] == '' and len(lines) > 1\n"
        "    [json.loads(line) for line in lines[:-1]]\"";
    EXPECT_TRUE(accepted_by(check, {run_console.text, list_console.text})) << run_console.text << list_console.text;
}

TEST(JsonReport, FailingConsoleStopsTheLine) {
    FakeConsole console;
    // The first console call fails; the report has to pass that error on and make no further call.
    console.fail_from_call(0);
    JsonReport report(console, {});
    EXPECT_FALSE(report.begin_run(1, std::nullopt).ok());
    EXPECT_EQ(console.calls_after_failure, 0u);
    EXPECT_EQ(console.text, "");
}

}  // namespace
