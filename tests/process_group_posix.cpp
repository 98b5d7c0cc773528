#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "leftover_runs.hpp"
#include "process_group.hpp"

namespace golden {

using runner::IoError;
using runner::IoResult;
using runner::IoStatus;

namespace {

using Clock = std::chrono::steady_clock;

// The ids of the groups of our runs that may still have members. A child of ours in none of
// them has left its run's group.
struct LiveGroups {
    std::mutex mutex;
    std::set<pid_t> ids;
};

LiveGroups& live_groups() {
    static LiveGroups* const all = new LiveGroups;  // never destroyed: threads may end late
    return *all;
}

void note_live_group(pid_t id, bool live) {
    // Also outside the process, for a later run should this one be killed.
    note_run_group(id, live);
    LiveGroups& all = live_groups();
    const std::lock_guard hold(all.mutex);
    if (live) {
        all.ids.insert(id);
    } else {
        all.ids.erase(id);
    }
}

bool in_live_group(pid_t group) {
    LiveGroups& all = live_groups();
    const std::lock_guard hold(all.mutex);
    return all.ids.contains(group);
}

// A file of /proc, or none when it cannot be read. Read with the system's calls: a process that
// ends while its file is read makes the read fail, which a stream would raise as an exception.
std::optional<std::string> read_proc_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return text;
}

struct ProcessState {
    pid_t parent = 0;
    pid_t group = 0;
    char state = '?';
};

// From /proc/PID/stat; the name in parentheses may hold anything, so fields count from its end.
std::optional<ProcessState> process_state(pid_t pid) {
    const std::optional<std::string> stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    const std::size_t name_end = stat->rfind(") ");
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream fields{stat->substr(name_end + 2)};
    ProcessState found;
    if (!(fields >> found.state >> found.parent >> found.group)) return std::nullopt;
    return found;
}

// Our children as the system lists them. Orphans are handed to the process's main thread, whose
// list is one small file; where the system keeps no such list, every process is looked at.
std::vector<pid_t> adopted_children() {
    const pid_t self = ::getpid();
    std::vector<pid_t> children;
    if (const auto list = read_proc_file("/proc/self/task/" + std::to_string(self) + "/children")) {
        std::istringstream pids{*list};
        for (pid_t pid = 0; pids >> pid;) children.push_back(pid);
        return children;
    }
    DIR* const proc = ::opendir("/proc");
    if (proc == nullptr) return children;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0') continue;
        const auto state = process_state(static_cast<pid_t>(pid));
        if (state && state->parent == self) children.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return children;
}

// One escaped process: its id, and the group to signal with it (its own, when it leads one).
struct Escaped {
    pid_t pid;
    pid_t group;
};

// Sweeps run one at a time: an escaped process is signalled and collected only under this lock,
// so its id, held by it until collected, never names another process.
std::mutex& sweep_mutex() {
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

// Our children outside every live group of our runs, whose environment names `home_entry` (any,
// when empty); those that already ended are collected on the way. Called under `sweep_mutex`.
std::vector<Escaped> find_escaped(const std::string& home_entry) {
    std::vector<Escaped> found;
    const pid_t own_group = ::getpgrp();
    for (const pid_t pid : adopted_children()) {
        const auto state = process_state(pid);
        if (!state || in_live_group(state->group)) continue;
        if (state->state == 'Z') {
            int status = 0;
            (void)::waitpid(pid, &status, WNOHANG);
            continue;
        }
        if (!home_entry.empty()) {
            const std::string environment = read_proc_file("/proc/" + std::to_string(pid) + "/environ").value_or("");
            const std::string wanted = home_entry + '\0';
            if (environment.find(wanted) != 0 && environment.find('\0' + wanted) == std::string::npos) continue;
        }
        // Never our own group: a process may have joined it.
        found.push_back({pid, state->group == own_group ? 0 : state->group});
    }
    return found;
}

void send(const Escaped& process, int signal_number) {
    if (process.group > 0) {
        ::killpg(process.group, signal_number);
    } else {
        ::kill(process.pid, signal_number);
    }
}

// Collects those of `processes` that ended; true while any lives.
bool collect(std::vector<Escaped>& processes) {
    std::erase_if(processes, [](const Escaped& process) {
        int status = 0;
        const pid_t collected = ::waitpid(process.pid, &status, WNOHANG);
        return collected == process.pid || (collected < 0 && errno == ECHILD);
    });
    return !processes.empty();
}

constexpr auto poll_interval = std::chrono::milliseconds(5);

void kill_and_collect(std::vector<Escaped> processes) {
    for (const Escaped& process : processes) send(process, SIGKILL);
    // A killed process ends at once unless it waits in the kernel; give that a bound too.
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(1);
    while (collect(processes) && Clock::now() < give_up) std::this_thread::sleep_for(poll_interval);
}

void stop_processes(std::vector<Escaped> processes) {
    for (const Escaped& process : processes) send(process, SIGTERM);
    const Clock::time_point grace_ends = Clock::now() + stop_grace;
    while (collect(processes) && Clock::now() < grace_ends) std::this_thread::sleep_for(poll_interval);
    kill_and_collect(std::move(processes));
}

// Escaped processes terminated by a stop of the whole run, until its kill stage.
struct TerminatedByStop {
    std::vector<Escaped> processes;
    Clock::time_point at;
};

TerminatedByStop& terminated_by_stop() {
    static auto* const terminated = new TerminatedByStop;
    return *terminated;
}

// Every escaped process goes with a stop of the whole run (an interruption, the end of a
// failed run), along with the groups.
void on_run_stop(runner::StopStage stage) {
    const std::lock_guard hold(sweep_mutex());
    TerminatedByStop& terminated = terminated_by_stop();
    if (stage == runner::StopStage::terminate) {
        terminated.processes = find_escaped({});
        terminated.at = Clock::now();
        for (const Escaped& process : terminated.processes) send(process, SIGTERM);
        return;
    }
    // The kill may follow at once when every test body has ended; the grace still holds.
    while (collect(terminated.processes) && Clock::now() < terminated.at + stop_grace) {
        std::this_thread::sleep_for(poll_interval);
    }
    for (const Escaped& process : find_escaped({})) terminated.processes.push_back(process);
    kill_and_collect(std::exchange(terminated.processes, {}));
}

}  // namespace

void ProcessGroup::prepare_platform() {
    // Never destroyed: a stop may come while the process ends. Made with no group's lock held,
    // since a stop takes the hooks' lock first and then each group's.
    static const runner::StopHook* const escaped_stop = [] {
        adopt_orphans();
        return new runner::StopHook(on_run_stop);
    }();
    (void)escaped_stop;
}

IoStatus ProcessGroup::open_locked() { return {}; }

// The child leads a group of its own, whose id is its process id.
void ProcessGroup::lead_locked(std::intptr_t leader) {
    native_ = leader;
    note_live_group(static_cast<pid_t>(leader), true);
}

void stop_escaped(std::optional<runner::NativeView> home) {
    const std::string home_entry = home ? "HOME=" + std::string{*home} : std::string{};
    const std::lock_guard hold(sweep_mutex());
    // Each round's processes may leave orphans of their own, adopted in turn; a few rounds reach
    // any tree a tool builds, and a bound keeps a process that forks without end from holding us.
    for (int round = 0; round < 8; ++round) {
        std::vector<Escaped> found = find_escaped(home_entry);
        if (found.empty()) return;
        stop_processes(std::move(found));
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
