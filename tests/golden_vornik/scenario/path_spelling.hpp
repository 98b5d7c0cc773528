// Spellings of a path that only the platform knows: how a program on it may print the same path.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace golden {

// Further texts under which a program may print `path` (besides the forms path_forms makes).
std::vector<std::string> platform_path_forms(const std::filesystem::path& path);

// Whether the platform's file names compare without regard to case, so a path placeholder matches
// its path in any letter case.
bool path_names_ignore_case();

}  // namespace golden
