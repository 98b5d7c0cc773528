// How a child process ended, shared by the platform layer and the tool command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace golden {

// Its exit code, or none (on POSIX: ended by a signal, then named in `signal`; on Windows: ended
// by the system with a failure status such as 0xC0000005, then named in `system_status`).
struct ExitStatus {
    std::optional<std::int32_t> code;
    std::optional<int> signal;
    std::optional<std::uint32_t> system_status = std::nullopt;
};

// Whether a Windows process's 32-bit exit value is a failure status the system ended it with (an
// NTSTATUS of error severity, 0xC0000000 and up, from the system rather than a program's own
// customer range) or an unhandled C++ exception's: no exit code the program chose. A program's
// exit(-1) (0xFFFFFFFF) and other small negative codes carry the customer bit and stay codes.
constexpr bool is_system_failure_status(std::uint32_t value) {
    constexpr std::uint32_t severity_error = 0xC0000000u;
    constexpr std::uint32_t customer = 0x20000000u;
    constexpr std::uint32_t cpp_exception = 0xE06D7363u;
    return ((value & severity_error) == severity_error && (value & customer) == 0) || value == cpp_exception;
}

// "exit code N" as the platform writes its codes: on Windows a failure code (an NTSTATUS such as
// 0xC0000005) also in hexadecimal, the form its documentation uses.
std::string exit_code_text(std::int32_t code);

}  // namespace golden
