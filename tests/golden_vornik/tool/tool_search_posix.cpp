/*
 * Walks PATH from left to right and yields the first regular file this process may execute, so a
 * directory or a plain data file of the same name does not end the search.
 */
#include "tool/tool_search.hpp"

#include <string_view>
#include <system_error>

#include <unistd.h>

#include "platform/environment.hpp"

namespace golden {

std::optional<std::filesystem::path> found_on_path(const std::filesystem::path& program) {
    if (program.empty() || program.has_parent_path()) return program;
    const std::optional<std::string> path = runner::env_var_os("PATH");
    if (!path) return std::nullopt;
    std::string_view rest = *path;
    while (true) {
        const std::size_t colon = rest.find(':');
        // An empty entry is the working directory, as the shell has it.
        const std::string_view folder = rest.substr(0, colon);
        const std::filesystem::path candidate = std::filesystem::path{folder.empty() ? "." : std::string{folder}} / program;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        // The last entry has no colon after it, so the end is checked only once that entry was
        // tried: "/bin:" looks in /bin, then in the working directory.
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace golden
