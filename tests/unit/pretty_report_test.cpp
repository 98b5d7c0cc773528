// The pretty writer's pieces: header, name parts, result words, time suffixes, listings.
#include "runner/report/pretty_report.hpp"

#include <gtest/gtest.h>

#include "unit/report_test_support.hpp"

namespace {

using namespace report_test;
using runner::PrettyReport;
using runner::RunTally;

// Only a count of exactly 1 takes the singular, so 0 reads "0 tests". The seed part appears only
// when a seed is given. The last row uses the largest 64-bit value, 2^64 - 1, to prove that no
// digit is lost on the way to the text. Colour is on throughout, yet the header carries no colour
// marks.
TEST(PrettyReport, HeaderCountsTestsAndShowsTheSeed) {
    struct Case { std::size_t count; std::optional<std::uint64_t> seed; std::string_view text; };
    const Case cases[] = {
        {0, std::nullopt, "\nrunning 0 tests\n"},
        {1, std::nullopt, "\nrunning 1 test\n"},
        {9, 18446744073709551615u, "\nrunning 9 tests (shuffle seed: 18446744073709551615)\n"},
    };
    for (const Case& c : cases) {
        FakeConsole console;
        PrettyReport report(console, {.colour = true, .concurrent = true});
        ASSERT_TRUE(report.begin_run(c.count, c.seed).ok());
        EXPECT_EQ(console.text, c.text);
    }
}

TEST(PrettyReport, NamePartShowsTheModeOfTestsThatDoNotSimplyRun) {
    using Mode = runner::ShouldPanic::Mode;
    // The rows fix which flag wins when several are set. An expected panic hides both build flags,
    // a build failure hides build_only, and ignore hides them all: the last row has Mode::Yes but
    // shows the bare name.
    struct Case { Mode panic; bool build_failure; bool build_only; bool ignore; std::string_view text; };
    const Case cases[] = {
        {Mode::No, false, false, false, "test t ... "},
        {Mode::Yes, true, true, false, "test t - should panic ... "},
        {Mode::YesWithText, false, false, false, "test t - should panic ... "},
        {Mode::No, true, true, false, "test t - compile fail ... "},
        {Mode::No, false, true, false, "test t - compile ... "},
        {Mode::Yes, false, false, true, "test t ... "},
    };
    for (const Case& c : cases) {
        TestEntry test = entry("t");
        test.should_panic.mode = c.panic;
        test.expect_build_failure = c.build_failure;
        test.build_only = c.build_only;
        test.ignore = c.ignore;
        // A serial run can write the name as soon as the test starts, because nothing else can
        // print before its result.
        FakeConsole serial;
        ASSERT_TRUE(PrettyReport(serial, {}).test_started(test).ok());
        EXPECT_EQ(serial.text, c.text);
        FakeConsole concurrent;
        PrettyReport report(concurrent, {.concurrent = true});
        ASSERT_TRUE(report.test_started(test).ok());
        EXPECT_EQ(concurrent.text, "") << "a concurrent run writes the name with the result";
        // The held-back name must come out here in front of the result word, with the same mode
        // text as in the serial case. For the first row the whole line is "test t ... ok".
        ASSERT_TRUE(report.test_finished(finished(test, Verdict::Passed)).ok());
        EXPECT_EQ(concurrent.text, std::string(c.text) + "ok\n");
    }
}

// These reports are serial and test_finished is called without test_started, so the text holds the
// result word alone. Output, a time and a note are handed over with each result to show that none
// of them leaks into this line: the time needs limits, which are unset here. An ignore message, in
// contrast, is joined to the word inside the colour.
TEST(PrettyReport, ResultWordsAndTheirColours) {
    TestEntry with_reason = entry("t");
    with_reason.ignore_message = "slow";
    struct Case { TestEntry test; Verdict verdict; std::string_view coloured; };
    const Case cases[] = {
        {entry("t"), Verdict::Passed, "<green>ok</>"},
        {entry("t"), Verdict::Failed, "<red>FAILED</>"},
        {entry("t"), Verdict::FailedWithNote, "<red>FAILED</>"},
        {entry("t"), Verdict::Ignored, "<yellow>ignored</>"},
        {with_reason, Verdict::Ignored, "<yellow>ignored, slow</>"},
        {entry("t"), Verdict::OverTime, "<red>FAILED (time limit exceeded)</>"},
    };
    for (const Case& c : cases) {
        FakeConsole console;
        PrettyReport report(console, {.colour = true});
        ASSERT_TRUE(report.test_finished(finished(c.test, c.verdict, "out", 5ms, "a note")).ok());
        EXPECT_EQ(console.text, std::string(c.coloured) + "\n");
    }
}

// The suffix comes only with time limits and a measured time, coloured by the kind's thresholds
// where the result word is coloured.
TEST(PrettyReport, TimeSuffixNeedsLimitsAndATimeAndIsColouredByTheKindsThresholds) {
    using runner::TestKind;
    using Time = std::optional<std::chrono::nanoseconds>;
    const std::optional<runner::TimeLimits> limits = runner::TimeLimits{};
    struct Case {
        std::optional<runner::TimeLimits> limits;
        bool colour;
        TestKind kind;
        Verdict verdict;
        Time time;
        std::string_view text;
    };
    // The thresholds are inclusive and are compared with the exact time, not the rounded one. For
    // an integration test 499'999'999ns prints as 0.500s without colour, while 500ms prints the
    // same digits in yellow, and 1000ms turns red. Unit tests change at 50ms and 100ms. An unknown
    // kind is still yellow at 61s. The space before the suffix lies inside the colour marks when
    // there is a colour, and outside them when there is none.
    const Case cases[] = {
        {limits, true, TestKind::Integration, Verdict::Passed, 12'345'600ns, "<green>ok</> <0.012s>"},
        {limits, true, TestKind::Integration, Verdict::Passed, 499'999'999ns, "<green>ok</> <0.500s>"},  // below warn
        {limits, true, TestKind::Integration, Verdict::Passed, 500ms, "<green>ok</><yellow> <0.500s></>"},
        {limits, true, TestKind::Integration, Verdict::Passed, 999ms, "<green>ok</><yellow> <0.999s></>"},
        {limits, true, TestKind::Integration, Verdict::Passed, 1000ms, "<green>ok</><red> <1.000s></>"},
        {limits, true, TestKind::Unit, Verdict::Passed, 50ms, "<green>ok</><yellow> <0.050s></>"},
        {limits, true, TestKind::Unit, Verdict::Passed, 100ms, "<green>ok</><red> <0.100s></>"},
        {limits, true, TestKind::Unknown, Verdict::Passed, 61s, "<green>ok</><yellow> <61.000s></>"},
        {std::nullopt, false, TestKind::Integration, Verdict::Passed, 2s, "ok"},
        {limits, false, TestKind::Integration, Verdict::Ignored, std::nullopt, "ignored"},
        {limits, false, TestKind::Integration, Verdict::Failed, 3s, "FAILED <3.000s>"},
    };
    for (const Case& c : cases) {
        FakeConsole console;
        PrettyReport report(console, {.colour = c.colour, .time_limits = c.limits});
        ASSERT_TRUE(report.test_finished(finished(entry("t", c.kind), c.verdict, "", c.time)).ok());
        EXPECT_EQ(console.text, std::string(c.text) + "\n");
    }
}

TEST(PrettyReport, SectionShowsInvalidUtf8AsReplacementCharacters) {
    FakeConsole console;
    PrettyReport report(console, {.concurrent = true});
    RunTally tally;
    tally.total = 1;
    tally.failed = 1;
    // The byte 0xFF can't occur in valid UTF-8, so the writer has to put U+FFFD in its place,
    // which is EF BF BD in the expected text. The output has no newline at its end, and the report
    // adds one.
    tally.failures.push_back({entry("t"), "bad \xFF byte"});
    // A suite time of zero is still a time, so the last line says "finished in 0.00s". Where the
    // time is left unset, as in the next test, that part is missing.
    tally.suite_time = 0ns;
    ASSERT_TRUE(report.end_run(tally).ok());
    EXPECT_EQ(console.text,
              "\nfailures:\n\n---- t stdout ----\nbad \xEF\xBF\xBD byte\n\nfailures:\n    t\n"
              "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 0.00s\n\n");
}

TEST(PrettyReport, ShowOutputWithSilentTestsWritesTheHeadingTwice) {
    FakeConsole console;
    PrettyReport report(console, {.concurrent = true, .show_output = true});
    RunTally tally;
    tally.passed = 2;
    // Neither test printed anything, so the first heading has no sections below it and the second
    // one lists the names. They are given as b, a and must come out sorted.
    tally.successes = {{entry("b"), ""}, {entry("a"), ""}};
    ASSERT_TRUE(report.end_run(tally).ok());
    EXPECT_EQ(console.text, "\nsuccesses:\n\nsuccesses:\n    a\n    b\n"
                            "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

}  // namespace
