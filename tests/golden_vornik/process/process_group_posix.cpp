// Process groups through POSIX, and the calls on processes that the policy of escaped processes
// (escaped_processes.cpp) needs of POSIX.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "process/escaped_processes.hpp"
#include "process/process_group.hpp"
#include "process/process_table.hpp"

namespace golden {

using runner::IoError;
using runner::IoResult;
using runner::IoStatus;

namespace {

// A parent that ignored SIGCHLD hands that down through exec; the system would then collect our
// children itself and every wait for a run would fail. Only this signal's setting changes: the
// mask and the other ignored signals stay as the caller chose.
void reset_child_signal() {
    struct sigaction current{};
    if (::sigaction(SIGCHLD, nullptr, &current) != 0) return;
    const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
    if (!ignored && (current.sa_flags & SA_NOCLDWAIT) == 0) return;
    struct sigaction default_action{};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    (void)::sigaction(SIGCHLD, &default_action, nullptr);
}

}  // namespace

void ProcessGroup::prepare_platform() {
    static const bool prepared = [] {
        reset_child_signal();
        prepare_escaped_processes();
        return true;
    }();
    (void)prepared;
}

IoStatus ProcessGroup::open_locked() { return {}; }

// The child leads a group of its own, whose id is its process id.
void ProcessGroup::lead_locked(std::intptr_t leader) {
    native_ = leader;
    note_live_group(static_cast<pid_t>(leader), true);
}

std::optional<std::uint64_t> pipe_identity(std::intptr_t handle) {
    struct stat info{};
    if (::fstat(static_cast<int>(handle), &info) != 0 || !S_ISFIFO(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_ino);
}

const bool runs_can_escape = true;

pid_t this_process() { return ::getpid(); }

pid_t this_group() { return ::getpgrp(); }

bool collect_if_ended(pid_t pid) {
    int status = 0;
    const pid_t collected = ::waitpid(pid, &status, WNOHANG);
    return collected == pid || (collected < 0 && errno == ECHILD);
}

void send_stop(pid_t pid, pid_t group, runner::StopStage stage) {
    const int signal_number = stage == runner::StopStage::terminate ? SIGTERM : SIGKILL;
    if (group > 0) {
        ::killpg(group, signal_number);
    } else {
        ::kill(pid, signal_number);
    }
}

IoResult<ExitStatus> ProcessGroup::wait_leader(std::intptr_t leader) {
    const auto pid = static_cast<pid_t>(leader);
    // Waits without collecting: the group's id stays reserved by the ended leader until the
    // lock is held. Another thread may have collected it meanwhile (a stop): ECHILD then.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno == ECHILD) break;
        if (errno != EINTR) return IoError::last_os_error();
    }
    const std::lock_guard hold(mutex_);
    if (!leader_status_) {
        int status = 0;
        pid_t collected = 0;
        while ((collected = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (collected < 0) return IoError::last_os_error();
        if (collected == pid) leader_status_ = status;
    }
    if (!leader_status_) return IoError::with_message(runner::ErrorKind::Other, "the child did not end");
    const int status = *leader_status_;
    if (WIFEXITED(status)) return ExitStatus{.code = WEXITSTATUS(status), .signal = std::nullopt};
    if (WIFSIGNALED(status)) return ExitStatus{.code = std::nullopt, .signal = WTERMSIG(status)};
    return ExitStatus{};
}

void ProcessGroup::signal_locked(runner::StopStage stage) {
    ::killpg(static_cast<pid_t>(native_), stage == runner::StopStage::terminate ? SIGTERM : SIGKILL);
}

// Collects every ended member. Members that end are our children: the leader, and the orphans
// of the others, adopted by this process. A live member left uncollected keeps the group id
// reserved; once none is left (ECHILD), the id is never used again.
bool ProcessGroup::reap_locked() {
    const auto group = static_cast<pid_t>(native_);
    for (;;) {
        int status = 0;
        const pid_t collected = ::waitpid(-group, &status, WNOHANG);
        if (collected > 0) {
            if (collected == group) leader_status_ = status;
        } else if (collected == 0) {
            return true;
        } else if (errno != EINTR) {
            gone_ = true;
            note_live_group(group, false);
            return false;
        }
    }
}

// A group dropped with members left (none should be) makes them escaped ones, still found.
void ProcessGroup::close_native() noexcept {
    if (started_ && !gone_) note_live_group(static_cast<pid_t>(native_), false);
}

void ProcessGroup::wait_for_change() {
    siginfo_t info{};
    while (::waitid(P_PGID, static_cast<id_t>(native_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

}  // namespace golden
