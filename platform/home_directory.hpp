// Where the user's own files are, for lookups that start there (the terminal database).
#pragma once

#include <optional>
#include <string>

namespace runner {

// The user's home directory: USERPROFILE, else the account's profile directory (Windows);
// HOME, else the account's entry (POSIX). None when unknown or empty.
std::optional<std::string> home_directory();

}  // namespace runner
