/*
 * Splits refusing a setting from reporting it: parse_output_limit answers none for text it cannot
 * accept, and read_output_limit, which handles unset and empty values first, turns that none into
 * a raised failure.
 */
#include "tool/output_limit.hpp"

#include <limits>
#include <string>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "runner/failure_hook.hpp"
#include "tool/suite_variables.hpp"

namespace golden {

std::optional<std::size_t> parse_output_limit(std::string_view text) {
    const std::optional<std::uint64_t> bytes = runner::parse_decimal(text);
    // The upper check matters where a size has 32 bits: 4294967296 would otherwise narrow to 0.
    if (!bytes || *bytes == 0 || *bytes > std::numeric_limits<std::size_t>::max()) return std::nullopt;
    return static_cast<std::size_t>(*bytes);
}

std::size_t read_output_limit() {
    const std::optional<std::string> value = suite_setting(output_limit_variable.data(), runner::env_var_os);
    if (!value || value->empty()) return default_output_limit;
    const std::optional<std::size_t> limit = parse_output_limit(*value);
    // raise_failure must not return, as the limit is dereferenced right after.
    if (!limit) {
        runner::raise_failure(runner::setting_refusal(output_limit_variable, *value,
                                                      "a number of bytes greater than 0, such as " +
                                                          std::to_string(default_output_limit) + " (the default)"));
    }
    return *limit;
}

}  // namespace golden
