#include "platform/windows_h.hpp"

#include <atomic>

#include "runner/interruption.hpp"

namespace runner {
namespace {

// What a console program ended by Ctrl-C reports (STATUS_CONTROL_C_EXIT).
constexpr UINT control_c_exit = 0xC000013A;

std::atomic<bool> handling{false};
// The handler's view of the run: the system calls a plain function, which has no other way to it.
// Set once before the handler is installed.
const Interruptible* watched = nullptr;

// Runs on a thread the system starts for each event. The first one stops the run and ends the
// process; one that arrives meanwhile waits for that bounded clean-up rather than cutting it short.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    if (handling.exchange(true)) {
        for (;;) Sleep(INFINITE);
    }
    stop_after_interruption(*watched);
    TerminateProcess(GetCurrentProcess(), control_c_exit);
    return TRUE;
}

}  // namespace

void watch_interruptions(const Interruptible& interrupted) {
    watched = &interrupted;
    SetConsoleCtrlHandler(&on_console_event, TRUE);
}

}  // namespace runner
