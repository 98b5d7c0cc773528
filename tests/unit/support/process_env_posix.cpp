/*
 * Edits and lists this process's environment through the C library, and merges it with overrides
 * into the entries for a child without changing its own.
 */
#include <stdlib.h>

#include <span>
#include <string_view>

#include "platform/environment.hpp"
#include "process/child_environment.hpp"
#include "unit/support/process_env.hpp"

extern char** environ;

namespace golden {

void set_process_env(const char* name, const std::optional<runner::NativeText>& value) {
    // An empty string still sets the variable, as "NAME="; only an absent value removes it.
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

std::vector<std::string> process_env_names() {
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text{*entry};
        // Without a "=", find gives npos and the whole entry is taken as the name.
        names.push_back(runner::utf8_lossy(text.substr(0, text.find('='))));
    }
    return names;
}

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides) {
    const auto same_name = [](std::string_view a, std::string_view b) { return a == b; };
    const auto entry_name = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string_view> inherited;
    // These views point into the live environment, so it must not change before the merged copy is
    // made.
    for (char** entry = environ; *entry != nullptr; ++entry) inherited.emplace_back(*entry);
    return child_environment(std::span<const std::string_view>{inherited},
                             effective_overrides(std::vector<EnvEntry<char>>{overrides.begin(), overrides.end()}, same_name),
                             same_name, entry_name);
}

}  // namespace golden
