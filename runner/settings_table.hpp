// The environment variables a program reads, one row each, and the one reader and refusal they
// share. The runner's table is here; the suite keeps its own (tool/suite_variables.hpp). A test
// holds docs/environment.md and the project's own lists of variables to these tables.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.hpp"

namespace runner {

struct Setting {
    std::string_view name;
    // How its value reads: "on/off", "number", "seconds", "path", "text", "set" (any value), ...;
    // "system" for the system's and the terminal's own variables, which are no run's settings.
    std::string_view kind;
    // What unset means, as the docs say it; empty where unset is simply off or absent.
    std::string_view default_value;
    // The field or behaviour it sets, and the file that reads it.
    std::string_view goes_to;
    // Its "What it does" cell in docs/environment.md, word for word.
    std::string_view docs;
};
using SettingsTable = std::span<const Setting>;

// The runner's variables.
SettingsTable runner_settings();

// The row of `name`, or none when the table does not hold it.
const Setting* find_setting(SettingsTable table, std::string_view name);

// The one reader: the value of `name` through `env`. Reading a name the table does not hold is
// a programming error and ends the process, so no variable is read without its row.
std::optional<std::string> read_setting(SettingsTable table, const char* name, const EnvLookup& env);
// As `read_setting`, the value as the system holds it (`env_var_native`), for variables that
// name paths.
std::optional<NativeText> read_native_setting(SettingsTable table, const char* name);
// The runner's own variable `name`.
std::optional<std::string> runner_setting(const char* name, const EnvLookup& env);

// The one form of refusing a value: "NAME is `VALUE`, should be SHOULD_BE.", the value shown as
// UTF-8 text. Raised as a failure before the first test, it ends the run with status 101.
std::string setting_refusal(std::string_view name, std::string_view value, std::string_view should_be);

// The names of a table's rows, in its order.
std::vector<std::string_view> setting_names(SettingsTable table);

}  // namespace runner
