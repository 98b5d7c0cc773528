/*
 * Reads the warn and critical bounds for the kinds of test from the environment and picks the pair
 * for a given kind. A variable replaces its default pair whole or not at all; a malformed one
 * raises a failure rather than falling back.
 */
#include "runner/time_limits.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "base/text.hpp"
#include "runner/failure_hook.hpp"
#include "runner/settings_table.hpp"

namespace runner {
namespace {

std::chrono::nanoseconds milliseconds_of(const char* variable, std::string_view text) {
    const NumberParse parsed = parse_number(text);
    const auto* value = std::get_if<std::uint64_t>(&parsed);
    if (value == nullptr) {
        raise_failure("Duration value in variable " + std::string(variable) +
                      " is expected to be a number, but got " + std::string(text));
    }
    // Beyond what nanoseconds can hold nothing is ever reached: saturate.
    constexpr std::uint64_t most = INT64_MAX / 1'000'000;
    // The cap is 9223372036854 ms, about 292 years, which still fits a signed 64-bit count once
    // multiplied by 1000000.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(*value, most)));
}

TimeBounds bounds_from_env(const EnvLookup& env, const char* variable, TimeBounds fallback) {
    const auto value = runner_setting(variable, env);
    if (!value) return fallback;
    // Only the first comma splits: `1,2,3` gives `1` and `2,3`, and each part has to parse as a
    // number by itself.
    const std::size_t comma = value->find(',');
    if (comma == std::string::npos) {
        raise_failure("Duration variable " + std::string(variable) +
                      " expected to have 2 numbers separated by comma, but got " + *value);
    }
    const auto warn = milliseconds_of(variable, std::string_view(*value).substr(0, comma));
    const auto critical = milliseconds_of(variable, std::string_view(*value).substr(comma + 1));
    // Equal bounds are allowed.
    if (warn > critical) raise_failure("Test execution warn time should be less or equal to the critical time");
    return {warn, critical};
}

}  // namespace

TimeBounds TimeLimits::bounds_for(TestKind kind) const {
    switch (kind) {
        case TestKind::Unit: return unit;
        case TestKind::Integration: return integration;
        case TestKind::DocExample: return doc_example;
        case TestKind::Unknown: break;
    }
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
}

// `limits` starts with the default pairs, which are passed on as the fallbacks. The variables are
// read in this order, so the first bad one is the one reported.
TimeLimits time_limits_from_env(bool ensure, const EnvLookup& env) {
    TimeLimits limits;
    limits.ensure = ensure;
    limits.unit = bounds_from_env(env, "TEST_TIME_UNIT", limits.unit);
    limits.integration = bounds_from_env(env, "TEST_TIME_INTEGRATION", limits.integration);
    limits.doc_example = bounds_from_env(env, "TEST_TIME_DOCTEST", limits.doc_example);
    return limits;
}

}  // namespace runner
