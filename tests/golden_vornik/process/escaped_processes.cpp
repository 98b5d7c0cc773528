// Which escaped processes are ours and how they are stopped: the processes of our tool runs that
// left their run's group and became this process's orphans. Written once over the system's table
// of processes and the few calls of process_table.hpp; where a job holds every process of a run
// (Windows), nothing escapes and none of this runs.
#include "process/escaped_processes.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "process/outside_jobs.hpp"
#include "process/process_group.hpp"
#include "process/process_table.hpp"
#include "runner/run_stop.hpp"

namespace golden {

using Clock = std::chrono::steady_clock;

namespace {

// The ids of the groups of our runs that may still have members. A child of ours in none of
// them has left its run's group. `made` keeps every group our runs ever had: a member that
// outlived its group's last child of ours is still known by it.
struct LiveGroups {
    std::mutex mutex;
    std::set<pid_t> ids;
    std::set<pid_t> made;
};

// What this process had before its first run, noted once before any run starts and only read
// afterwards: its children by id and start time, handed down through exec (`helper & exec
// golden_vornik`) and never ours to stop; the groups they and this process are in, where what
// they start stays unless it makes a group of its own; and when this process started, since
// nothing older is one of our runs'.
struct Inheritance {
    std::set<std::pair<pid_t, unsigned long long>> children;
    std::set<pid_t> groups;
    unsigned long long started = 0;
};

// One escaped process: its id, and the group to signal with it (its own, when it leads one).
struct Escaped {
    pid_t pid;
    pid_t group;
};

// Escaped processes terminated by a stop of the whole run, until its kill stage.
struct TerminatedByStop {
    std::vector<Escaped> processes;
    Clock::time_point at;
};

}  // namespace

class RunProcesses : public std::enable_shared_from_this<RunProcesses> {
public:
    LiveGroups groups;
    Inheritance inheritance;
    std::once_flag inheritance_noted;
    // This suite's mark: its process id and start time, which no other process shares.
    std::string marker;
    std::once_flag marker_made;
    // Sweeps run one at a time: an escaped process is signalled and collected only under this
    // lock, so its id, held by it until collected, never names another process.
    std::mutex sweep_mutex;
    TerminatedByStop terminated;
    std::once_flag stop_joined;
};

namespace {

RunProcesses& run_processes() {
    RunProcesses* const processes = SuitePart<RunProcesses>::current();
    if (processes == nullptr) {
        // A program of ours that starts tool runs without the suite's scope: a fault of its own.
        (void)std::fputs("golden_vornik: a tool run outside the suite's scope\n", stderr);
        std::abort();
    }
    return *processes;
}

bool in_live_group(RunProcesses& processes, pid_t group) {
    const std::lock_guard hold(processes.groups.mutex);
    return processes.groups.ids.contains(group);
}

bool in_group_we_made(RunProcesses& processes, pid_t group) {
    const std::lock_guard hold(processes.groups.mutex);
    return processes.groups.made.contains(group);
}

bool inherited(const RunProcesses& processes, pid_t pid, const ProcessState& state) {
    return processes.inheritance.children.contains({pid, state.started});
}

constexpr std::string_view marker_name = "GOLDEN_VORNIK_SUITE";

const std::string& marker_value(RunProcesses& processes) {
    std::call_once(processes.marker_made, [&] {
        const pid_t self = this_process();
        const auto state = process_state(self);
        processes.marker = std::to_string(self) + "." + std::to_string(state ? state->started : 0);
    });
    return processes.marker;
}

// The value of `name` in a process's environment, entries ended by NUL.
std::optional<std::string_view> environment_value(std::string_view environment, std::string_view name) {
    while (!environment.empty()) {
        const std::size_t end = std::min(environment.find('\0'), environment.size());
        const std::string_view entry = environment.substr(0, end);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
            return entry.substr(name.size() + 1);
        }
        environment.remove_prefix(std::min(end + 1, environment.size()));
    }
    return std::nullopt;
}

// Whether an escaped child of ours came from our runs: it carries our mark, or, having emptied its
// environment, it carries none and is in a group that none of what we inherited is in. Only our
// runs' processes and what we inherited can become our children, and our runs' processes are in
// the groups we made for them or in groups they made themselves (setsid, setpgid), which a double
// fork does not leave; a child of an inherited process orphaned to us stays in its parent's group
// unless it made one of its own, and is then taken for ours. The environment can be emptied; the
// group a process is in changes only by its own setsid or setpgid.
bool started_by_our_runs(RunProcesses& processes, const ProcessState& state, std::string_view environment) {
    if (const auto mark = environment_value(environment, marker_name)) return *mark == marker_value(processes);
    if (in_group_we_made(processes, state.group)) return true;
    const Inheritance& before = processes.inheritance;
    return state.started >= before.started && !before.groups.contains(state.group);
}

// Which escaped processes a sweep takes: those whose environment names `home_entry` (any, when
// empty and no pipe is given), and those that hold one of `pipes` open.
struct Wanted {
    std::string home_entry;
    std::span<const std::uint64_t> pipes;
};

bool wanted(const Wanted& which, pid_t pid, std::string_view environment) {
    if (!which.home_entry.empty()) {
        const std::string_view entry{which.home_entry};
        const std::size_t split = entry.find('=');
        const auto home = environment_value(environment, entry.substr(0, split));
        if (home && *home == entry.substr(split + 1)) return true;
    } else if (which.pipes.empty()) {
        return true;
    }
    return !which.pipes.empty() && holds_pipe(pid, which.pipes);
}

// Our runs' children outside every live group of our runs that are `wanted`; those that already
// ended are collected on the way. Called under `sweep_mutex`.
std::vector<Escaped> find_escaped(RunProcesses& processes, const Wanted& which) {
    std::vector<Escaped> found;
    const pid_t own_group = this_group();
    for (const pid_t pid : own_children()) {
        const auto state = process_state(pid);
        if (!state || inherited(processes, pid, *state) || in_live_group(processes, state->group)) continue;
        if (state->state == 'Z') {
            (void)collect_if_ended(pid);
            continue;
        }
        const std::string environment = process_environment(pid).value_or("");
        // What holds a run's output pipe got it from that run, whatever group it went to and
        // whatever became of its environment.
        const bool holder = !which.pipes.empty() && holds_pipe(pid, which.pipes);
        if (!holder && !started_by_our_runs(processes, *state, environment)) continue;
        if (!holder && !wanted(which, pid, environment)) continue;
        // A group is signalled whole only where every member is ours: one our runs had, or one
        // this very process made for itself. Never our own group nor one we inherited, which
        // a process of ours may have joined: it is then signalled alone.
        const bool ours = state->group != own_group && !processes.inheritance.groups.contains(state->group) &&
                          (in_group_we_made(processes, state->group) || state->group == pid);
        found.push_back({pid, ours ? state->group : 0});
    }
    return found;
}

// Whether a process of a live group of our runs still runs (an ended one waits to be collected).
bool live_members_remain(RunProcesses& processes) {
    std::set<pid_t> groups;
    {
        const std::lock_guard hold(processes.groups.mutex);
        groups = processes.groups.ids;
    }
    if (groups.empty()) return false;
    return std::ranges::any_of(all_processes(), [&](pid_t pid) {
        const auto state = process_state(pid);
        return state && state->state != 'Z' && groups.contains(state->group);
    });
}

void send(const Escaped& process, runner::StopStage stage) { send_stop(process.pid, process.group, stage); }

// Collects those of `processes` that ended; true while any lives.
bool collect(std::vector<Escaped>& processes) {
    std::erase_if(processes, [](const Escaped& process) { return collect_if_ended(process.pid); });
    return !processes.empty();
}

constexpr auto poll_interval = std::chrono::milliseconds(5);

void kill_and_collect(std::vector<Escaped> processes) {
    for (const Escaped& process : processes) send(process, runner::StopStage::kill);
    // A killed process ends at once unless it waits in the kernel; give that a bound too.
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(1);
    while (collect(processes) && Clock::now() < give_up) std::this_thread::sleep_for(poll_interval);
}

void stop_processes(std::vector<Escaped> processes) {
    for (const Escaped& process : processes) send(process, runner::StopStage::terminate);
    const Clock::time_point grace_ends = Clock::now() + stop_grace;
    while (collect(processes) && Clock::now() < grace_ends) std::this_thread::sleep_for(poll_interval);
    kill_and_collect(std::move(processes));
}

void take_back_escaped(RunProcesses& processes, Clock::time_point deadline);

// Every escaped process goes with a stop of the whole run (an interruption, the end of a
// failed run), along with the groups. Called after every other hook of a stage: at the kill, once
// every group has been told to die, so that what their members leave behind is found too.
void on_run_stop(RunProcesses& processes, runner::StopStage stage) {
    if (stage == runner::StopStage::release) return;
    {
        const std::lock_guard hold(processes.sweep_mutex);
        TerminatedByStop& terminated = processes.terminated;
        if (stage == runner::StopStage::terminate) {
            terminated.processes = find_escaped(processes, Wanted{});
            terminated.at = Clock::now();
            for (const Escaped& process : terminated.processes) send(process, runner::StopStage::terminate);
            return;
        }
        // The kill may follow at once when every test body has ended; the grace still holds.
        while (collect(terminated.processes) && Clock::now() < terminated.at + stop_grace) {
            std::this_thread::sleep_for(poll_interval);
        }
        terminated.processes.clear();
    }
    take_back_escaped(processes, Clock::now() + std::chrono::seconds(1));
}

void note_inheritance_once(RunProcesses& processes) {
    Inheritance& noted = processes.inheritance;
    noted.groups.insert(this_group());
    if (const auto self = process_state(this_process())) noted.started = self->started;
    for (const pid_t pid : own_children()) {
        if (const auto state = process_state(pid)) {
            noted.children.insert({pid, state->started});
            noted.groups.insert(state->group);
        }
    }
}

}  // namespace

std::shared_ptr<RunProcesses> make_run_processes() { return std::make_shared<RunProcesses>(); }

void note_live_group(pid_t id, bool live) {
    // Also to whoever keeps a record outside the process, for a later run should this one be killed.
    if (const GroupWatcher watcher = group_watcher()) watcher(id, live);
    LiveGroups& all = run_processes().groups;
    const std::lock_guard hold(all.mutex);
    if (live) {
        all.ids.insert(id);
        all.made.insert(id);
    } else {
        all.ids.erase(id);
    }
}

void note_inheritance() {
    if (!runs_can_escape) return;
    // Once: what the first call saw is what the process had before it started anything.
    RunProcesses& processes = run_processes();
    std::call_once(processes.inheritance_noted, [&] { note_inheritance_once(processes); });
}

void prepare_escaped_processes() {
    if (!runs_can_escape) return;
    RunProcesses& processes = run_processes();
    // The hook holds what it stops shared, and is never destroyed: a stop may come after `main`
    // returned, while the process ends. In static storage rather than on the heap, so no leak
    // check takes it for lost. Made with no group's lock held, since a stop takes the hooks' lock
    // first and then each group's.
    std::call_once(processes.stop_joined, [&] {
        note_inheritance();
        (void)marker_value(processes);
        adopt_orphans();
        // One hook for the process, as one suite scope is: a scope made later never replaces it.
        alignas(runner::StopHook) static std::byte storage[sizeof(runner::StopHook)];
        static const bool made = [&] {
            ::new (static_cast<void*>(storage)) runner::StopHook(
                [held = processes.shared_from_this()](runner::StopStage stage) { on_run_stop(*held, stage); },
                runner::StopHook::Order::last);
            return true;
        }();
        (void)made;
    });
}

std::optional<std::pair<std::string, runner::NativeText>> run_marker() {
    if (!runs_can_escape) return std::nullopt;
    return std::pair{std::string{marker_name}, runner::native_text(marker_value(run_processes()))};
}

namespace {

void stop_escaped(const Wanted& which) {
    if (!runs_can_escape) return;
    // How most tests end: this process has no child at all, so none can have escaped. Known
    // without the sweeps' lock, which serves only to keep an id from naming another process by
    // the time it is signalled; ending tests would otherwise queue on it one after another.
    if (own_children().empty()) return;
    RunProcesses& processes = run_processes();
    const std::lock_guard hold(processes.sweep_mutex);
    // Each round's processes may leave orphans of their own, adopted in turn; a few rounds reach
    // any tree a tool builds, and a bound keeps a process that forks without end from holding us.
    for (int round = 0; round < 8; ++round) {
        std::vector<Escaped> found = find_escaped(processes, which);
        if (found.empty()) return;
        stop_processes(std::move(found));
    }
}

}  // namespace

void stop_escaped(std::optional<runner::NativeView> home) {
    // Where a job holds a run, what left it was started with another process named as its parent.
    if (!runs_can_escape) {
        // One stop at a time, so that two tests' stops do not race over the same process.
        const std::lock_guard hold(run_processes().sweep_mutex);
        return stop_outside_jobs(home);
    }
    stop_escaped(Wanted{.home_entry = home ? "HOME=" + runner::native_utf8(*home) : std::string{}, .pipes = {}});
}

void stop_holders(std::span<const std::uint64_t> pipes) {
    if (!pipes.empty()) stop_escaped(Wanted{.home_entry = {}, .pipes = pipes});
}

namespace {

void take_back_escaped(RunProcesses& processes, Clock::time_point deadline) {
    if (!runs_can_escape) return;
    const std::lock_guard hold(processes.sweep_mutex);
    for (;;) {
        // Asked first: a member that ends after this leaves its orphans to us before the search.
        const bool members_run = live_members_remain(processes);
        std::vector<Escaped> found = find_escaped(processes, Wanted{});
        for (const Escaped& process : found) send(process, runner::StopStage::kill);
        // Those that end now are collected here; the others at the next round's search.
        (void)collect(found);
        if (!members_run && found.empty()) return;
        if (Clock::now() >= deadline) return;
        std::this_thread::sleep_for(poll_interval);
    }
}

}  // namespace

void take_back_escaped(Clock::time_point deadline) {
    if (runs_can_escape) take_back_escaped(run_processes(), deadline);
}

}  // namespace golden
