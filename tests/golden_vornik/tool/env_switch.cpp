/*
 * Turns a suite variable's text into a bool with the runner's `parse_switch`, and refuses words
 * that it does not know.
 */
#include "tool/env_switch.hpp"

#include <string>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "runner/failure_hook.hpp"
#include "tool/suite_variables.hpp"

namespace golden {

bool read_switch(const char* name) {
    const std::optional<std::string> value = suite_setting(name, runner::env_var_os);
    if (!value) return false;
    const std::optional<bool> on = runner::parse_switch(*value);
    if (!on) {
        runner::raise_failure(runner::setting_refusal(
            name, *value, "1, true, yes or on to turn it on, or empty, 0, false, no or off to turn it off"));
    }
    // `raise_failure` does not come back, so `on` holds a value here.
    return *on;
}

}  // namespace golden
