// How a child process ended, shared by the platform layer and the tool command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace golden {

// Its exit code, or none (on POSIX: ended by a signal, then named in `signal`).
struct ExitStatus {
    std::optional<std::int32_t> code;
    std::optional<int> signal;
};

// "exit code N" as the platform writes its codes: on Windows a failure code (an NTSTATUS such as
// 0xC0000005) also in hexadecimal, the form its documentation uses.
std::string exit_code_text(std::int32_t code);

}  // namespace golden
