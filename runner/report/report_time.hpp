// How the reports print durations.
#pragma once

#include <chrono>
#include <string>

namespace runner {

// Seconds with exactly `decimals` digits after the point, rounded half up: 12.3456 ms with
// three decimals reads "0.012". No unit is appended.
std::string fixed_seconds(std::chrono::nanoseconds time, int decimals);

// The shortest decimal that reads back as `value`, in plain notation (never an exponent) and
// without a point when the value is whole: 0, 3, 0.25, 0.000000001.
std::string plain_decimal(double value);

// A duration as a float of seconds (whole seconds plus nanoseconds / 1e9), in plain_decimal form.
std::string plain_seconds(std::chrono::nanoseconds time);

}  // namespace runner
