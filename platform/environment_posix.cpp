/*
 * Reads the host name and environment through the C library and passes native text on unchanged,
 * since both forms are plain bytes here. Of the environment readers only env_var checks for UTF-8.
 */
#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/environment.hpp"

namespace runner {

std::optional<std::string> host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte is held back from the call, so the zeroed last element still ends the string if a
    // long name is cut without a terminator.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string{name};
}

std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_utf8(value)) return std::nullopt;
    return std::string{value};
}

std::optional<NativeText> env_var_native(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return NativeText{value};
}

std::optional<std::string> env_var_os(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string{value};
}

NativeText native_text(std::string_view text) { return NativeText{text}; }

std::string native_utf8(NativeView text) { return std::string{text}; }

std::string native_debug(NativeView text) { return bytes_debug(text); }

// Qualified, or std::quoted is found through the argument's type.
std::string path_debug(const std::filesystem::path& path) { return runner::quoted(path.native()); }

}  // namespace runner
