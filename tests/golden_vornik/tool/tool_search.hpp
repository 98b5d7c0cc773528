// Where the system finds a program named without a folder ("vornik"): the first match along PATH.
#pragma once

#include <filesystem>
#include <optional>

namespace golden {

// `program` itself when it names a folder; else the first file PATH's folders hold under that
// name (on Windows also with one of PATHEXT's extensions); none when no folder holds one.
std::optional<std::filesystem::path> found_on_path(const std::filesystem::path& program);

}  // namespace golden
