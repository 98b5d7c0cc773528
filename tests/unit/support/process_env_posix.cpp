#include <stdlib.h>

#include <string_view>

#include "os/environment.hpp"
#include "unit/support/process_env.hpp"

extern char** environ;

namespace golden {

void set_process_env(const char* name, const std::optional<runner::NativeText>& value) {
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
        names.push_back(runner::utf8_lossy(text.substr(0, text.find('='))));
    }
    return names;
}

}  // namespace golden
