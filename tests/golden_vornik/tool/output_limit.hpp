// The bound on what a tool run keeps of each output stream, GOLDEN_OUTPUT_LIMIT: past it, the
// rest is read and counted, not kept, so a tool stuck in a print loop costs one failed test and
// never the suite's memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace golden {

// Far above any sane tool's output, and still a bound.
inline constexpr std::size_t default_output_limit = std::size_t{64} * 1024 * 1024;
inline constexpr std::string_view output_limit_variable = "GOLDEN_OUTPUT_LIMIT";

// A value of GOLDEN_OUTPUT_LIMIT: a decimal number of bytes greater than zero (leading zeros
// allowed), or none for anything else (signs, blanks, units, zero, past what a size holds).
std::optional<std::size_t> parse_output_limit(std::string_view text);

// Reads GOLDEN_OUTPUT_LIMIT: unset or empty is the default; a value that is not a positive
// number raises a failure naming the variable and the value.
std::size_t read_output_limit();

}  // namespace golden
