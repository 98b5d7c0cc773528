#include "tool/env_switch.hpp"

#include <string>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "runner/failure_hook.hpp"

namespace golden {

bool read_switch(const char* name) {
    const std::optional<std::string> value = runner::env_var_os(name);
    if (!value) return false;
    const std::optional<bool> on = runner::parse_switch(*value);
    if (!on) {
        runner::raise_failure(std::string{name} + " is `" + runner::utf8_lossy(*value) +
                              "`, should be 1, true, yes or on to turn it on, or empty, 0, false, no or off to turn "
                              "it off.");
    }
    return *on;
}

}  // namespace golden
