#include "checks.hpp"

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
    EXPECT_EQ(message_of([] { check_eq(std::int32_t{-1}, INT32_MIN); }),
              "assertion `left == right` failed\n  left: -1\n right: -2147483648");
    EXPECT_EQ(message_of([] { check_eq(Bytes{"hi"}, Bytes{""}); }),
              "assertion `left == right` failed\n  left: [104, 105]\n right: []");
    EXPECT_EQ(message_of([] { check_eq(Bytes{"\xff\r\n"}, Bytes{"\n"}, "out"); }),
              "assertion `left == right` failed: out\n  left: [255, 13, 10]\n right: [10]");
}

TEST(Checks, MarkerCheckIsAnExactSubstringAndShowsTheWholeText) {
    EXPECT_EQ(message_of([] {
                  check_contains("ready:testid\n", "READY:testid", "setup stderr should contain 'READY:testid', got: {}");
              }),
              "setup stderr should contain 'READY:testid', got: ready:testid\n");
    // Empty text leaves nothing after "got: "; braces in the text are not placeholders.
    EXPECT_EQ(message_of([] { check_contains("", "m", "got: {}"); }), "got: ");
    EXPECT_EQ(message_of([] { check_contains("a {} b", "m", "got: {}!"); }), "got: a {} b!");
}

TEST(Checks, ConditionStartAndUnwrapForms) {
    EXPECT_EQ(message_of([] { check(false, "home.path().join(\".nqr/drelby/testid/ready\").exists()"); }),
              "assertion failed: home.path().join(\".nqr/drelby/testid/ready\").exists()");
    EXPECT_EQ(message_of([] {
                  fail_start("deliver failed", IoError::with_message(ErrorKind::NotFound, "program not found"));
              }),
              "deliver failed: Error { kind: NotFound, message: \"program not found\" }");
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
        expected = runner::SourceLocation::current(); check_eq(std::int32_t{1}, 2, "m");
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->where().line(), expected.line());
    EXPECT_STREQ(failure->where().file_name(), expected.file_name());
    EXPECT_GT(failure->where().column(), expected.column());
}

}  // namespace
}  // namespace golden
