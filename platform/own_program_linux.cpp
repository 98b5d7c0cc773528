/*
 * Reads the kernel's /proc/self/exe link for the program's path; an error reading it gives none.
 */
#include "platform/own_program.hpp"

#include <system_error>

namespace runner {

std::optional<std::filesystem::path> own_program() {
    std::error_code unknown;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", unknown);
    if (unknown) return std::nullopt;
    return program;
}

}  // namespace runner
