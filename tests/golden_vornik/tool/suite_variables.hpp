// The suite's environment variables, one row each (the runner keeps its own table), read only
// through `suite_setting`; a test holds docs/environment.md and the project's lists to them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/settings_table.hpp"

namespace golden {

runner::SettingsTable suite_variables();

// The value of the suite's variable `name` through `env`, or as the system holds it.
std::optional<std::string> suite_setting(const char* name, const runner::EnvLookup& env);
std::optional<runner::NativeText> suite_native_setting(const char* name);

// Every variable the suite's process reads, the runner's and the suite's, for telling a
// misspelt name from a known one.
std::vector<std::string_view> known_variable_names();

}  // namespace golden
