// The stand-in's one platform need: an environment variable that names a directory, as the
// system holds it, so that a home whose name is not valid text (an unpaired surrogate on
// Windows, a byte that is not UTF-8 on POSIX) is still the home the stand-in works in.
#pragma once

#include <filesystem>

// The variable's value as a path; empty when it is unset or empty.
std::filesystem::path env_path(const char* name);
