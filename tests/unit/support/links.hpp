// Symbolic links for the tests of link safety, made with the system's own call: the standard
// library's link creation is not implemented by every runtime (MinGW's, on Windows).
#pragma once

#include <filesystem>
#include <system_error>

namespace unit {

// Makes `link` name `target`, a folder when `folder`; the system's error when it cannot (no
// right to make links, a file system without them).
std::error_code make_symlink(const std::filesystem::path& target, const std::filesystem::path& link, bool folder);

}  // namespace unit
