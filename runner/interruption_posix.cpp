#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>

#include "platform/os_thread.hpp"
#include "runner/interruption.hpp"

namespace runner {
namespace {

constexpr std::array interrupting_signals{SIGINT, SIGTERM, SIGHUP};

// Waits for the first interrupting signal and handles it on this thread. Every later one, the
// same again (from `timeout`, which signals the process and its group) or another, stays blocked
// and changes nothing: the clean-up is bounded and always runs to its end. Then the first signal
// is raised again with its default action, for the status a shell expects (128 + n).
void watch(sigset_t watched, const Interruptible& interrupted) {
    int signal_number = 0;
    while (sigwait(&watched, &signal_number) != 0) {
    }
    stop_after_interruption(interrupted);

    struct sigaction default_action{};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t first;
    sigemptyset(&first);
    sigaddset(&first, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &first, nullptr);
    pthread_kill(pthread_self(), signal_number);
    // The signal ends the process; should it be caught after all, nothing else must go on.
    for (;;) pause();
}

}  // namespace

void watch_interruptions(const Interruptible& interrupted) {
    sigset_t watched;
    sigemptyset(&watched);
    bool any = false;
    for (const int signal_number : interrupting_signals) {
        // A signal ignored when we started (a background job, nohup) stays ignored, as the
        // caller asked.
        struct sigaction current{};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&watched, signal_number);
        any = true;
    }
    if (!any) return;
    // Blocked here, on the main thread, before any other thread exists: every thread inherits
    // the mask, so only the watcher's sigwait ever takes these signals.
    pthread_sigmask(SIG_BLOCK, &watched, nullptr);
    constexpr std::size_t stack_size = 128 * 1024;
    IoResult<OsThread> watcher =
        OsThread::spawn("interruptions", stack_size, [watched, &interrupted] { watch(watched, interrupted); });
    if (watcher) {
        watcher->detach();
    } else {
        // Without a watcher the signals keep their default action: the run ends at once, as before.
        pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
    }
}

}  // namespace runner
