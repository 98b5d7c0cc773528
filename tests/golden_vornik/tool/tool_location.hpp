// Where the project and the tool under test are, and the slash form in which a script names
// the tool.
#pragma once

#include <filesystem>
#include <string>

#include "platform/environment.hpp"

namespace golden {

// The project directory, fixed when the suite is built (project_root.cpp).
std::filesystem::path project_root();

// project_root/target/debug/vornik, with the extension "exe" where executables carry one.
std::filesystem::path default_tool_path();

// The tool to run: VORNIK_BINARY exactly as the system holds it (even empty, even when it is
// not text), else default_tool_path.
std::filesystem::path read_tool_path();

// The path as text with every backslash turned into a forward slash.
std::string slash_path(const std::filesystem::path& path);
// The same in native form, for the system: nothing that is not text is replaced.
runner::NativeText native_slash_path(const std::filesystem::path& path);

// `text` as one word for the shell, whatever it holds; in native form, so that a tool path that
// is not text reaches the shell as the system holds it.
runner::NativeText shell_quoted(runner::NativeView text);

}  // namespace golden
