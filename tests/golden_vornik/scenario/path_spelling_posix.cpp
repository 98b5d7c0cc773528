#include "scenario/path_spelling.hpp"

namespace golden {

// A POSIX path is printed as its bytes: path_forms has every spelling already.
std::vector<std::string> platform_path_forms(const std::filesystem::path&) { return {}; }

bool path_names_ignore_case() { return false; }

}  // namespace golden
