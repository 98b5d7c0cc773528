#include "platform/windows_h.hpp"

#include "unit/support/links.hpp"

namespace unit {

std::error_code make_symlink(const std::filesystem::path& target, const std::filesystem::path& link, bool folder) {
    // Without privilege where developer mode is on; older systems refuse the flag itself.
    constexpr DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    const DWORD kind = folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), kind | unprivileged)) return {};
    if (GetLastError() == ERROR_INVALID_PARAMETER && CreateSymbolicLinkW(link.c_str(), target.c_str(), kind)) return {};
    return {static_cast<int>(GetLastError()), std::system_category()};
}

}  // namespace unit
