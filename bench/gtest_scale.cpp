// GoogleTest running 10,000 trivial tests: one parameterised test over 10,000 values, each a
// test of its own in GoogleTest's count and report.
#include <gtest/gtest.h>

namespace {

class Trivial : public ::testing::TestWithParam<int> {};

TEST_P(Trivial, Passes) { EXPECT_GE(GetParam(), 0); }

INSTANTIATE_TEST_SUITE_P(Bench, Trivial, ::testing::Range(0, 10'000));

}  // namespace
