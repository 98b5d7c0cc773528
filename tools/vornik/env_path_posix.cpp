/*
 * Passes getenv's bytes to the path unconverted, with null checked first.
 */
#include <cstdlib>

#include "env_path.hpp"

std::filesystem::path env_path(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::filesystem::path{value} : std::filesystem::path{};
}
