// The process environment and command line, as UTF-8 text, and the native text that paths and
// environment values keep on their way back to the system.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"

namespace runner {

// Text in the form the system takes for paths, environment values and command lines: bytes on
// POSIX, UTF-16 on Windows, where it may hold unpaired surrogates. Held in this form from the
// system to the system; converted only to be shown.
using NativeText = std::filesystem::path::string_type;
using NativeView = std::basic_string_view<NativeText::value_type>;

// The variable's value, or none when it is unset or not valid UTF-8.
std::optional<std::string> env_var(const char* name);
// Reads one environment variable as `env_var` does; tests give their own.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The variable's value whenever it is set, for variables that name paths: on POSIX its bytes as
// they are, on Windows its text with any unpaired surrogate replaced by U+FFFD.
std::optional<std::string> env_var_os(const char* name);

// The variable's value as the system holds it, whenever it is set.
std::optional<NativeText> env_var_native(const char* name);

// One command-line argument: its UTF-8 text, or, when it is not valid text, the debug rendering
// of its raw form (`bytes_debug` on POSIX, `utf16_debug` on Windows).
struct RawArgument {
    std::string text;
    bool valid = true;
};
std::vector<RawArgument> process_arguments();

// The machine's name as the system gives it; none when it gives none.
std::optional<std::string> host_name();

// UTF-8 text in native form: on POSIX the bytes as they are, on Windows UTF-16 with each
// ill-formed sequence as U+FFFD.
NativeText native_text(std::string_view text);
// Native text to be shown as UTF-8: on POSIX the bytes as they are, on Windows with each
// unpaired surrogate as U+FFFD.
std::string native_utf8(NativeView text);
// Native text in double quotes for a transcript: `bytes_debug` on POSIX, `utf16_debug` on
// Windows, so nothing that cannot be shown as text is lost.
std::string native_debug(NativeView text);
// A path in double quotes as a path error shows it: on POSIX `quoted` over its bytes, on
// Windows `utf16_debug`.
std::string path_debug(const std::filesystem::path& path);

// Paths to and from UTF-8 text, whatever the platform's narrow encoding is, never failing: on
// POSIX the bytes pass unchanged, even when they are not valid UTF-8; on Windows as
// `native_text` and `native_utf8` convert them.
inline std::filesystem::path utf8_path(std::string_view text) { return std::filesystem::path(native_text(text)); }
inline std::string path_utf8(const std::filesystem::path& path) { return native_utf8(path.native()); }

}  // namespace runner
