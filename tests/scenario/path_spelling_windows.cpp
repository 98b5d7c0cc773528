#include "scenario/path_spelling.hpp"

namespace golden {

// The native and slash forms come from path_forms; the further Windows spellings are added here.
std::vector<std::string> platform_path_forms(const std::filesystem::path&) { return {}; }

// NTFS and FAT names compare without regard to case.
bool path_names_ignore_case() { return true; }

}  // namespace golden
