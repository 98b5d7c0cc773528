/*
 * Takes the home directory from HOME, else from the password database entry of the process's real
 * user id.
 */
#include "platform/home_directory.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "platform/environment.hpp"

namespace runner {

std::optional<std::string> home_directory() {
    if (auto home = env_var("HOME"); home && !home->empty()) return home;
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // With no entry for the user, getpwuid_r returns 0 and leaves `found` null, so both are
    // tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return std::nullopt;
    }
    if (!found->pw_dir || *found->pw_dir == '\0' || !is_utf8(found->pw_dir)) return std::nullopt;
    // pw_dir points into `buffer`, so the text is copied before that goes.
    return std::string(found->pw_dir);
}

}  // namespace runner
