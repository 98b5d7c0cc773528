// How a child process ended, shared by the platform layer and the tool command.
#pragma once

#include <cstdint>
#include <optional>

namespace golden {

// Its exit code, or none (on POSIX: ended by a signal, then named in `signal`).
struct ExitStatus {
    std::optional<std::int32_t> code;
    std::optional<int> signal;
};

}  // namespace golden
