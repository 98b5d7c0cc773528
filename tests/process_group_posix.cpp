#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "process_group.hpp"

namespace golden {

using runner::IoError;
using runner::IoResult;
using runner::IoStatus;

IoStatus ProcessGroup::open_locked() {
    static const bool adopting = [] {
        adopt_orphans();
        return true;
    }();
    (void)adopting;
    return {};
}

// The child leads a group of its own, whose id is its process id.
void ProcessGroup::lead_locked(std::intptr_t leader) { native_ = leader; }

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
            return false;
        }
    }
}

void ProcessGroup::close_native() noexcept {}

void ProcessGroup::wait_for_change() {
    siginfo_t info{};
    while (::waitid(P_PGID, static_cast<id_t>(native_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

}  // namespace golden
