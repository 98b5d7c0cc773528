// Changing this process's environment, for the project's own tests only: the suite and the
// runner only ever read it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/environment.hpp"

namespace golden {

// Sets `name` to `value`, or removes it when `value` is none. Seen by runner::env_var and by
// children started afterwards. The value is native text, so that anything the system can hold
// (a path with an unpaired surrogate on Windows) can be set, and set back.
void set_process_env(const char* name, const std::optional<runner::NativeText>& value);

// The names of the variables set in this process's environment, as UTF-8 text (lossily where
// they are not), in the system's order.
std::vector<std::string> process_env_names();

// Whether `name` is one of the user's choices for a real run of the suite: a row of the runner's
// or the suite's table of variables that is not the system's own (VORNIK_BINARY, CI, under which
// the suite refuses to bless, XML_OUTPUT_FILE and NO_COLOR, which a CI system or build tool may
// have set, ...), or any GOLDEN_*, TEST_* or TESTBRIDGE_* variable.
bool is_user_setting(std::string_view name);
// Removes every user's choice (`is_user_setting`) from this process's environment.
void clear_user_settings();

// The environment for a program a test starts itself (POSIX "NAME=value" entries, as posix_spawn
// takes them): this process's, with each of `overrides` set once, replacing an inherited entry of
// its name; a name given twice keeps its last value. A second entry of one name would leave the
// child to pick one, and the first usually wins.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides);

}  // namespace golden
