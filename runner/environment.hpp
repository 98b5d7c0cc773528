// The process environment and command line, as UTF-8 text.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "text.hpp"

namespace runner {

// The variable's value, or none when it is unset or not valid UTF-8.
std::optional<std::string> env_var(const char* name);
// Reads one environment variable as `env_var` does; tests give their own.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The variable's value whenever it is set, for variables that name paths: on POSIX its bytes as
// they are, on Windows its text with any unpaired surrogate replaced by U+FFFD.
std::optional<std::string> env_var_os(const char* name);

// One command-line argument: its UTF-8 text, or, when it is not valid text, the debug rendering
// of its raw form (`bytes_debug` on POSIX, `utf16_debug` on Windows).
struct RawArgument {
    std::string text;
    bool valid = true;
};
std::vector<RawArgument> process_arguments();

// Paths to and from UTF-8 text, whatever the platform's narrow encoding is; on POSIX the bytes
// pass unchanged, even when they are not valid UTF-8.
std::filesystem::path utf8_path(std::string_view text);
std::string path_utf8(const std::filesystem::path& path);

}  // namespace runner
