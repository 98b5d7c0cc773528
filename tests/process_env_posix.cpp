/*
 * Sets or removes one environment variable of this process.
 */
#include <stdlib.h>

#include "process_env.hpp"

namespace golden {

void set_process_env(const char* name, const std::optional<std::string>& value) {
    // An empty string still sets the variable.
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

}  // namespace golden
