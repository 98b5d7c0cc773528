/*
 * Starts a program with CreateProcessW, choosing its standard streams through the startup flags
 * and handle inheritance, and keeps only the process handle.
 */
#include "platform/windows_h.hpp"

#include "unit/support/background_start.hpp"

namespace golden {

std::optional<BackgroundProcess> start_in_background(std::wstring command_line, BackgroundStreams streams) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // With the flag set and the handles left null, `none` gives the child no streams; `ours` fills
    // them in below.
    if (streams != BackgroundStreams::system) startup.dwFlags = STARTF_USESTDHANDLES;
    const bool inherit = streams == BackgroundStreams::ours;
    if (inherit) {
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION started{};
    // CreateProcessW may write to the command line's buffer, hence the by-value string.
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, inherit, 0, nullptr, nullptr, &startup,
                        &started)) {
        return std::nullopt;
    }
    CloseHandle(started.hThread);
    const auto process = reinterpret_cast<std::intptr_t>(started.hProcess);
    return BackgroundProcess{started.dwProcessId, runner::OwnedHandle{process}};
}

}  // namespace golden
