/*
 * Pins what the check functions raise when they fail: the message, the reason that travels beside
 * it and the caller's position. Each failing check runs in a lambda, so its failure is caught and
 * compared instead of ending the test: raised_by hands back the failure itself, empty when nothing
 * was raised, and message_of just its text. The expected texts are written out whole, so a change
 * to a word, a space or a line break in a message shows up here. The tests share no state and need
 * no order.
 */
#include "scenario/checks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "unit/raised_failure.hpp"

namespace golden {
namespace {

using runner::ErrorKind;
using runner::IoError;
using testing::message_of;
using testing::raised_by;

// The checks share one lambda, so the first to raise would skip the rest and leave a failure to
// find. They cover equality with and without a message, a negative number, empty bytes, a plain
// condition and a marker in the middle of a text.
TEST(Checks, PassingChecksRaiseNothing) {
    const auto failure = raised_by([] {
        check_eq(std::int32_t{0}, 0, "exit code mismatch for setup");
        check_eq(std::int32_t{-7}, -7);
        check_eq(Bytes{"hi"}, Bytes{"hi"});
        check_eq(Bytes{""}, Bytes{""}, "same");
        check(true, "unused");
        check_contains("x READY:testid y", "READY:testid", "unused {}");
    });
    EXPECT_FALSE(failure.has_value());
}

TEST(Checks, EqualityMessagesShowActualLeftExpectedRight) {
    EXPECT_EQ(message_of([] { check_eq(std::int32_t{1}, 0, "exit code mismatch for setup"); }),
              "assertion `left == right` failed: exit code mismatch for setup\n  left: 1\n right: 0");
    // INT32_MIN has no positive counterpart in 32 bits, so a rendering that negated the number
    // before printing it would overflow here.
    EXPECT_EQ(message_of([] { check_eq(std::int32_t{-1}, INT32_MIN); }),
              "assertion `left == right` failed\n  left: -1\n right: -2147483648");
    EXPECT_EQ(message_of([] { check_eq(Bytes{"hi"}, Bytes{""}); }),
              "assertion `left == right` failed\n  left: [104, 105]\n right: []");
    // Bytes print as unsigned decimals: 0xff is 255, not -1. The list form also makes a CR LF
    // against a bare LF visible, as 13, 10 against 10.
    EXPECT_EQ(message_of([] { check_eq(Bytes{"\xff\r\n"}, Bytes{"\n"}, "out"); }),
              "assertion `left == right` failed: out\n  left: [255, 13, 10]\n right: [10]");
}

// The reason comes back from reason(), its text and its sides joined by a line break, or the text
// alone when no sides are given. The message must be the same with or without it.
TEST(Checks, AReasonTravelsBesideTheTextAndLeavesItAsItWas) {
    const Reason reason{"exit code of stop --all: 1, expected 0 (tests/golden/vornik/stop_all.exitcode)",
                        "left: the tool's exit code, right: the golden file's"};
    const auto exit_code = raised_by([&] { check_eq(std::int32_t{1}, 0, "exit code mismatch for stop_all", reason); });
    ASSERT_TRUE(exit_code.has_value());
    EXPECT_EQ(exit_code->message(), "assertion `left == right` failed: exit code mismatch for stop_all\n  left: 1\n right: 0");
    EXPECT_EQ(exit_code->reason(), reason.text + "\n" + reason.sides);
    // Two bytes kept of five written; the 3 given to Bytes below is the difference, the count of
    // bytes left out.
    const StreamCut cut{"stdout", 2, 5};
    const auto bytes = raised_by([&] { check_eq(Bytes{"hi", 3}, Bytes{"hi"}, cut, "", Reason{"stdout of list does not match"}); });
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->message(), message_of([&] { check_eq(Bytes{"hi", 3}, Bytes{"hi"}, cut, ""); }));
    EXPECT_EQ(bytes->reason(), "stdout of list does not match");
    // The nullopt fills the place of the cut, for a text that was kept whole.
    const auto marker = raised_by([] { check_contains("nope", "READY", "got: {}", std::nullopt, Reason{"stderr of setup"}); });
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->message(), "got: nope");
    EXPECT_EQ(marker->reason(), "stderr of setup");
    // A check without one leaves the report its message's first line.
    EXPECT_EQ(raised_by([] { check(false, "x"); })->reason(), "");
    // Passing checks raise nothing, reason or not.
    EXPECT_FALSE(raised_by([&] { check_eq(std::int32_t{0}, 0, "m", reason); }).has_value());
}

TEST(Checks, MarkerCheckIsAnExactSubstringAndShowsTheWholeText) {
    EXPECT_EQ(message_of([] {
                  check_contains("ready:testid\n", "READY:testid", "setup stderr should contain 'READY:testid', got: {}");
              }),
              "setup stderr should contain 'READY:testid', got: ready:testid\n");
    // Empty text leaves nothing after "got: "; braces in the text are not placeholders.
    EXPECT_EQ(message_of([] { check_contains("", "m", "got: {}"); }), "got: ");
    // Only the template's own braces are filled: "got: {}!" takes in "a {} b" once, and the braces
    // that come with the text stay as they are.
    EXPECT_EQ(message_of([] { check_contains("a {} b", "m", "got: {}!"); }), "got: a {} b!");
}

TEST(Checks, SidesUpToTheMessageLimitAreWholeAndLongerOnesShowTheirFirstBytesAndTheCount) {
    // At the limit exactly, the form is as it always was; one byte more, the first bytes in
    // the same form and a count.
    const std::string at_limit(message_side_limit, 'a');
    // Builds the list for at_limit, "[97, 97, ..., 97]" with message_side_limit entries. The first
    // entry is written before the loop, which therefore starts at 1.
    std::string whole = "[97";
    for (std::size_t i = 1; i < message_side_limit; ++i) whole += ", 97";
    whole += ']';
    EXPECT_EQ(message_of([&] { check_eq(Bytes{at_limit}, Bytes{"b"}); }),
              "assertion `left == right` failed\n  left: " + whole + "\n right: [98]");
    const std::string past_limit = at_limit + "zz";
    EXPECT_EQ(message_of([&] { check_eq(Bytes{"b"}, Bytes{past_limit}, "out"); }),
              "assertion `left == right` failed: out\n  left: [98]\n right: " + whole + " and 2 more bytes, left out");
    // One byte left out is counted in the singular, "1 more byte", where the two of past_limit
    // above give "2 more bytes".
    EXPECT_EQ(debug_rendering(Bytes{at_limit + "z"}), whole + " and 1 more byte, left out");

    // One byte short of the limit, so the two bytes of the following character fall on either side
    // of it. The text is cut before that character, and its 2 bytes plus the 4 of "tail" make the
    // 6 left out.
    const std::string es(message_side_limit - 1, 'e');
    const std::string text = es + "\u00e9tail";
    // Cut on a character's boundary: the two-byte character that would straddle it goes, and
    // is counted with the rest.
    EXPECT_EQ(message_of([&] { check_contains(text, "READY", "got: {}"); }), "got: " + es + "\nand 6 more bytes, left out");
    const std::string short_text(message_side_limit, 'e');
    EXPECT_EQ(message_of([&] { check_contains(short_text, "READY", "got: {}"); }), "got: " + short_text);
}

TEST(Checks, AStreamCutByTheOutputLimitEqualsNothingAndItsFailedChecksSaySo) {
    // 16 bytes: 8 for the first word, a tab, 6 for the second and the line break. With 5 more left
    // out, the run wrote 21, the two numbers the note must show.
    const std::string kept = "IDENTITY\tSTATUS\n";
    EXPECT_FALSE((Bytes{kept, 5} == Bytes{kept}));
    // Two cut streams with the same kept bytes and the same count are unequal too, since the bytes
    // left out could differ.
    EXPECT_FALSE((Bytes{kept, 5} == Bytes{kept, 5}));
    const StreamCut cut{"stdout", kept.size(), kept.size() + 5};
    EXPECT_EQ(cut_note(cut), "stdout was cut at the output limit of 16 bytes (GOLDEN_OUTPUT_LIMIT); the run wrote 21");
    // The kept bytes are the golden output itself: the check fails all the same.
    EXPECT_EQ(message_of([&] { check_eq(Bytes{kept, 5}, Bytes{kept}, cut); }),
              "assertion `left == right` failed\n  left: [73, 68, 69, 78, 84, 73, 84, 89, 9, 83, 84, 65, 84, 85, 83, "
              "10] and 5 more bytes, left out\n right: [73, 68, 69, 78, 84, 73, 84, 89, 9, 83, 84, 65, 84, 85, 83, 10]\n"
              "stdout was cut at the output limit of 16 bytes (GOLDEN_OUTPUT_LIMIT); the run wrote 21");
    // 4 bytes kept of 1000 written, so the message counts 996 left out and the note names both
    // totals.
    const StreamCut errors{"stderr", 4, 1000};
    EXPECT_EQ(message_of([&] { check_contains("abcd", "READY", "list stderr should contain 'READY', got: {}", errors); }),
              "list stderr should contain 'READY', got: abcd\nand 996 more bytes, left out\n"
              "stderr was cut at the output limit of 4 bytes (GOLDEN_OUTPUT_LIMIT); the run wrote 1000");
    // A marker within the kept bytes passes.
    EXPECT_FALSE(raised_by([&] { check_contains("READY", "READY", "unused {}", errors); }).has_value());
}

TEST(Checks, ConditionStartAndUnwrapForms) {
    EXPECT_EQ(message_of([] { check(false, "home.path().join(\".nqr/drelby/testid/ready\").exists()"); }),
              "assertion failed: home.path().join(\".nqr/drelby/testid/ready\").exists()");
    EXPECT_EQ(message_of([] {
                  fail_start("deliver failed", IoError::with_message(ErrorKind::NotFound, "program not found"));
              }),
              "deliver failed: Error { kind: NotFound, message: \"program not found\" }");
    // An error made from a kind alone prints as Kind(...), while one with a message prints as
    // Error { kind, message }, as in the check above.
    EXPECT_EQ(message_of([] {
                  (void)started(runner::IoResult<int>{IoError::kind_only(ErrorKind::InvalidInput)}, "setup recvr failed");
              }),
              "setup recvr failed: Kind(InvalidInput)");
    EXPECT_EQ(message_of([] { (void)unwrap(runner::IoResult<int>{IoError::kind_only(ErrorKind::Other)}); }),
              "called `Result::unwrap()` on an `Err` value: Kind(Other)");
    EXPECT_EQ(unwrap(runner::IoResult<int>{5}), 5);
    EXPECT_EQ(started(runner::IoResult<std::string>{std::string{"ok"}}, "unused"), "ok");
}

TEST(Checks, FailureCarriesTheCallersPosition) {
    runner::SourceLocation expected;
    const auto failure = raised_by([&] {
        // Both statements must stay on one line: the recorded position gives the line that the
        // failure has to name, and the check, standing further right, must report a greater
        // column.
        expected = runner::SourceLocation::current(); check_eq(std::int32_t{1}, 2, "m");
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->where().line(), expected.line());
    EXPECT_STREQ(failure->where().file_name(), expected.file_name());
    EXPECT_GT(failure->where().column(), expected.column());
}

}  // namespace
}  // namespace golden
