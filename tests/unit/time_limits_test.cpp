/*
 * Checks how time_limits_from_env turns "warn,critical" pairs from environment variables into
 * limits for each kind of test. The cases hand it a lookup over a small map instead of the process
 * environment, so nothing has to be set or restored there. A bad value raises a failure, whose
 * message is caught and compared; good values are read back through bounds_for, next to the
 * defaults.
 */
#include "runner/time_limits.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "runner/capture.hpp"
#include "runner/failure_hook.hpp"

namespace runner {
namespace {

using std::chrono::milliseconds;

// A lookup that knows only the given variables.
EnvLookup only(std::map<std::string, std::string> variables) {
    // The map moves into the closure, so the lookup owns its strings after this function returns.
    // A name not in the map gives nullopt, as an unset variable would, and that leads to the
    // defaults.
    return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

// The message of the failure that `time_limits_from_env` raises, or "" when it returns.
std::string failure_of(const char* variable, const char* value) {
    // Keeps the failure text off the console.
    set_thread_capture(std::make_shared<CaptureBuffer>());
    // Stays empty when nothing is raised, so a case that expects a message then fails.
    std::string message;
    try {
        (void)time_limits_from_env(false, only({{variable, value}}));
    } catch (const RaisedFailure& failure) {
        message = failure.message();
    }
    // Reached with or without a failure, so the capture ends before the next case.
    set_thread_capture(nullptr);
    return message;
}

TEST(TimeLimitsFromEnv, InvalidValuesRaiseTheirMessages) {
    // The value is split at the first comma only, so "1,2,3" leaves "2,3" as the second number.
    // Parts are not trimmed: " 900" is refused and shows up as a double space in the message. For
    // "," the empty first part is reported. The order of the two limits matters only once both
    // have parsed, as with 800,400.
    const struct {
        const char* variable;
        const char* value;
        std::string message;
    } cases[] = {
        {"TEST_TIME_INTEGRATION", "800,400", "Test execution warn time should be less or equal to the critical time"},
        {"TEST_TIME_INTEGRATION", "800",
         "Duration variable TEST_TIME_INTEGRATION expected to have 2 numbers separated by comma, but got 800"},
        {"TEST_TIME_INTEGRATION", "800, 900",
         "Duration value in variable TEST_TIME_INTEGRATION is expected to be a number, but got  900"},
        {"TEST_TIME_UNIT", "x,900", "Duration value in variable TEST_TIME_UNIT is expected to be a number, but got x"},
        {"TEST_TIME_DOCTEST", ",", "Duration value in variable TEST_TIME_DOCTEST is expected to be a number, but got "},
        {"TEST_TIME_UNIT", "1,2,3", "Duration value in variable TEST_TIME_UNIT is expected to be a number, but got 2,3"},
        {"TEST_TIME_UNIT", "-1,2", "Duration value in variable TEST_TIME_UNIT is expected to be a number, but got -1"},
        {"TEST_TIME_UNIT", "1,18446744073709551616",
         "Duration value in variable TEST_TIME_UNIT is expected to be a number, but got 18446744073709551616"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_of(c.variable, c.value), c.message) << c.value;
}

TEST(TimeLimitsFromEnv, ValidValuesAndDefaults) {
    // A plus sign is accepted, and a warn time equal to the critical one is allowed.
    const TimeLimits limits =
        time_limits_from_env(true, only({{"TEST_TIME_UNIT", "+10,10"}, {"TEST_TIME_DOCTEST", "0,18446744073709551615"}}));
    EXPECT_TRUE(limits.ensure);
    EXPECT_EQ(limits.bounds_for(TestKind::Unit).warn, milliseconds(10));
    EXPECT_EQ(limits.bounds_for(TestKind::Unit).critical, milliseconds(10));
    // No variable is given for this kind, so both bounds are defaults.
    EXPECT_EQ(limits.bounds_for(TestKind::Integration).warn, milliseconds(500));
    EXPECT_EQ(limits.bounds_for(TestKind::Integration).critical, milliseconds(1000));
    EXPECT_EQ(limits.bounds_for(TestKind::DocExample).warn, milliseconds(0));
    // The value given is the largest unsigned 64-bit number, more milliseconds than a signed
    // 64-bit count can hold. The check asks for over a hundred years, which a value wrapped to
    // negative would fail.
    EXPECT_GT(limits.bounds_for(TestKind::DocExample).critical, std::chrono::hours(24 * 365 * 100));
    EXPECT_EQ(limits.bounds_for(TestKind::Unknown).warn, std::chrono::seconds(60));
    EXPECT_EQ(limits.bounds_for(TestKind::Unknown).critical, std::chrono::seconds(120));
}

}  // namespace
}  // namespace runner
