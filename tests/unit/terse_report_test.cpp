// The terse writer: marks, wrapping with progress, failure lines and its closing forms.
#include "runner/report/terse_report.hpp"

#include <gtest/gtest.h>

#include "unit/report_test_support.hpp"

namespace {

using namespace report_test;
using runner::RunTally;
using runner::TerseReport;

// With 200 tests the first two lines are full at 87 marks each and end in the running count,
// 87/200 and 174/200. The remaining 200 - 174 = 26 marks stay on an open line, with neither a
// count nor a line break, because that line never fills.
TEST(TerseReport, WrapsEvery87MarksWithTheProgress) {
    FakeConsole console;
    TerseReport report(console, {});
    ASSERT_TRUE(report.begin_run(200, std::nullopt).ok());
    for (int i = 0; i < 200; ++i) {
        const Verdict verdict = i == 100 ? Verdict::Ignored : Verdict::Passed;
        ASSERT_TRUE(report.test_finished(finished(entry("t"), verdict)).ok());
    }
    const std::string line(87, '.');
    std::string second(87, '.');
    // Test 100, counted from 0, is the ignored one, so its mark is number 100 - 87 = 13 of the
    // second line.
    second[100 - 87] = 'i';
    EXPECT_EQ(console.text,
              "\nrunning 200 tests\n" + line + " 87/200\n" + second + " 174/200\n" + std::string(26, '.'));
}

// A failing verdict gets a line of its own instead of a mark, and an open line of marks is first
// closed with the count so far. Here that count is 2/5, which includes the first failure although
// it left no mark. OverTime and FailedWithNote print the same line as Failed.
TEST(TerseReport, AFailureClosesTheLineAndTheNextMarkStartsAfresh) {
    FakeConsole console;
    TerseReport report(console, {.colour = true});
    ASSERT_TRUE(report.begin_run(5, std::nullopt).ok());
    const Verdict sequence[] = {Verdict::Failed, Verdict::Passed, Verdict::OverTime, Verdict::FailedWithNote,
                                Verdict::Ignored};
    for (const Verdict verdict : sequence) {
        ASSERT_TRUE(report.test_finished(finished(entry("t"), verdict)).ok());
    }
    EXPECT_EQ(console.text, "\nrunning 5 tests\n"
                            "t --- <red>FAILED</>\n"
                            "<green>.</> 2/5\n"
                            "t --- <red>FAILED</>\n"
                            "t --- <red>FAILED</>\n"
                            "<yellow>i</>");
}

TEST(TerseReport, LongRunningNoticeIsThePrettyText) {
    FakeConsole console;
    ASSERT_TRUE(TerseReport(console, {}).test_running_long(entry("slow")).ok());
    EXPECT_EQ(console.text, "test slow has been running for over 60 seconds\n");
}

TEST(TerseReport, SingleIgnoredTestWithAReasonGetsATrailingLine) {
    TestEntry reasoned = entry("only");
    reasoned.ignore_message = "needs a network";
    for (const bool with_reason : {true, false}) {
        FakeConsole console;
        TerseReport report(console, {});
        ASSERT_TRUE(report.begin_run(1, std::nullopt).ok());
        // The tally is filled by hand and test_finished is never called, so no mark stands between
        // the header and the summary. The reason reaches the writer only through ignored_tests.
        RunTally tally;
        tally.total = 1;
        tally.ignored = 1;
        tally.ignored_tests.push_back({with_reason ? reasoned : entry("only"), ""});
        tally.suite_time = 20ms;
        auto result = report.end_run(tally);
        ASSERT_TRUE(result.ok());
        // A run in which nothing failed counts as a success, even if its only test was ignored.
        EXPECT_TRUE(result.value());
        const std::string summary = "\nrunning 1 test\n\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; "
                                    "0 filtered out; finished in 0.02s\n\n";
        EXPECT_EQ(console.text, with_reason ? summary + "test: only, ignore_message: needs a network\n\n" : summary);
    }
}

TEST(TerseReport, ListingWritesOnlyTheEntries) {
    FakeConsole console;
    TerseReport report(console, {.colour = true});
    // Neither the beginning nor the end of a listing writes anything, so the tally passed to
    // end_listing leaves no trace in the text.
    ASSERT_TRUE(report.begin_listing().ok());
    ASSERT_TRUE(report.list_entry(entry("a"), "test").ok());
    ASSERT_TRUE(report.end_listing(runner::ListingTally{1, 0}).ok());
    EXPECT_EQ(console.text, "a: test\n");
}

}  // namespace
