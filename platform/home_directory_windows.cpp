/*
 * Takes the home directory from USERPROFILE, else asks Windows for the profile directory of the
 * account in the process token.
 */
#include "platform/home_directory.hpp"

#include "platform/environment.hpp"
#include "platform/utf16.hpp"
#include "platform/windows_h.hpp"

#include <userenv.h>

namespace runner {

// GetUserProfileDirectoryW lives in userenv.dll; the build links userenv on Windows.
std::optional<std::string> home_directory() {
    if (auto home = env_var("USERPROFILE"); home && !home->empty()) return home;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    std::u16string path(MAX_PATH, u'\0');
    DWORD length = static_cast<DWORD>(path.size());
    BOOL ok = GetUserProfileDirectoryW(token, as_wide(path), &length);
    // When the path does not fit, the first call stores the size it needs in `length`, and the
    // second runs with a buffer of that size.
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        path.resize(length);
        ok = GetUserProfileDirectoryW(token, as_wide(path), &length);
    }
    // Closed before the result is tested, so the failure return below does not leak the handle.
    CloseHandle(token);
    if (!ok || length <= 1) return std::nullopt;
    path.resize(length - 1);  // the length counts the terminating null
    return utf16_to_utf8(path);
}

}  // namespace runner
