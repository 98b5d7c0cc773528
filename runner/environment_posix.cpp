/*
 * Looks variables up with `getenv` and returns owned copies.
 */
#include <cstdlib>

#include "environment.hpp"

namespace runner {

std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    // Null is ruled out first, because `is_utf8` takes a view, which needs a real string.
    if (value == nullptr || !is_utf8(value)) return std::nullopt;
    return std::string{value};
}

std::optional<std::string> env_var_os(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string{value};
}

}  // namespace runner
