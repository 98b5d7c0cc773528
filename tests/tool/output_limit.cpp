/*
 * Holds one process-wide byte limit, taken from an environment variable. read_output_limit stores
 * either the parsed number or the default, and output_limit loads it; until the first store it
 * yields the default.
 */
#include "tool/output_limit.hpp"

#include <atomic>
#include <limits>
#include <string>

#include "failure_hook.hpp"
#include "os/environment.hpp"

namespace golden {
namespace {

// Set once on the main thread before the tests start; read by every run.
std::atomic<std::size_t>& stored_limit() {
    static std::atomic<std::size_t> limit{default_output_limit};
    return limit;
}

}  // namespace

std::optional<std::size_t> parse_output_limit(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    std::size_t bytes = 0;
    for (const char digit : text) {
        const auto value = static_cast<std::size_t>(digit - '0');
        // Tested before multiplying, since size_t would wrap silently. With 64 bits,
        // 1844674407370955161 followed by 5 gives exactly the maximum and passes; followed by 6,
        // the bound drops to 1844674407370955160 and the text is refused.
        if (bytes > (most - value) / 10) return std::nullopt;
        bytes = bytes * 10 + value;
    }
    // Also catches "000"; other leading zeros do no harm, so "007" gives 7.
    if (bytes == 0) return std::nullopt;
    return bytes;
}

void read_output_limit() {
    const std::optional<std::string> value = runner::env_var_os(output_limit_variable.data());
    // Empty counts as unset here, before parse_output_limit would refuse it.
    if (!value || value->empty()) {
        stored_limit() = default_output_limit;
        return;
    }
    const std::optional<std::size_t> limit = parse_output_limit(*value);
    if (!limit) {
        runner::raise_failure(std::string{output_limit_variable} + " is `" + runner::utf8_lossy(*value) +
                              "`, should be a number of bytes greater than 0, such as " +
                              std::to_string(default_output_limit) + " (the default).");
    }
    stored_limit() = *limit;
}

std::size_t output_limit() { return stored_limit(); }

}  // namespace golden
