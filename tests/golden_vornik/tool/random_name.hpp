// Random names for the homes: drawn per thread, so that parallel tests never wait on one another
// for a name, and tried again where one is taken.
#pragma once

#include <filesystem>
#include <string>

#include "platform/io_error.hpp"

namespace golden {

// ".tmp" and 6 characters drawn from the calling thread's generator.
std::string temp_name();
// A new uniquely named directory inside `parent`, only its owner's, after up to 65536 attempts.
runner::IoResult<std::filesystem::path> create_unique_dir(const std::filesystem::path& parent);

}  // namespace golden
