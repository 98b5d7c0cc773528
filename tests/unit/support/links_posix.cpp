/*
 * Makes a link with symlink(2), which needs no folder flag, and returns errno on failure.
 */
#include <unistd.h>

#include <cerrno>

#include "unit/support/links.hpp"

namespace unit {

std::error_code make_symlink(const std::filesystem::path& target, const std::filesystem::path& link, bool) {
    if (::symlink(target.c_str(), link.c_str()) == 0) return {};
    return {errno, std::system_category()};
}

}  // namespace unit
