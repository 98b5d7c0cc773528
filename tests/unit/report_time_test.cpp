// Fixed-decimal seconds as the console reports and the log file print them.
#include "runner/report/report_time.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Times go in as integer nanoseconds and the text is compared exactly, so a change in rounding
// shows in the last digit.
TEST(FixedSeconds, RoundsHalfUpAndCarriesIntoWholeSeconds) {
    struct Case { std::chrono::nanoseconds time; int decimals; std::string_view text; };
    const Case cases[] = {
        {0ns, 3, "0.000"},
        {12'345'600ns, 3, "0.012"},
        {12'500'000ns, 3, "0.013"},
        {12'499'999ns, 3, "0.012"},
        {1'234'567'891ns, 2, "1.23"},
        {5ms, 2, "0.01"},
        {4'999'999ns, 2, "0.00"},
        {59'999ms, 2, "60.00"},
        {3s, 0, "3"},
        {1ns, 9, "0.000000001"},
        {-5ms, 2, "0.00"},
    };
    // 59'999ms to two decimals carries from 59.999 to "60.00", and -5ms gives "0.00" with no minus
    // sign.
    for (const Case& c : cases) EXPECT_EQ(runner::fixed_seconds(c.time, c.decimals), c.text) << c.time.count();
}

}  // namespace
