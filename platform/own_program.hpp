// The file of the program this process runs.
#pragma once

#include <filesystem>
#include <optional>

namespace runner {

// Where the system says this process's program is; none where it does not say.
std::optional<std::filesystem::path> own_program();

}  // namespace runner
