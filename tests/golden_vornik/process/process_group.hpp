// The processes of one tool run, the child and everything it starts, as one unit that can be
// stopped together: a process group on POSIX, a job object on Windows. Shared by the run, the
// runner's stop hook and, when the run leaves processes behind, the owner of its runs
// (tool/process_keeper.hpp), which stops them when its test ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/environment.hpp"
#include "platform/io_error.hpp"
#include "process/exit_status.hpp"
#include "process/suite_part.hpp"
#include "runner/run_stop.hpp"

namespace golden {

// Between a terminate request and the kill: long enough for a tool to save its state, short
// enough that nobody waits on a tool that ignores it.
inline constexpr std::chrono::milliseconds stop_grace{150};

class ProcessGroup {
public:
    ProcessGroup();
    ~ProcessGroup();
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;

    // Makes the run's child: given the native group (a job on Windows, nothing on POSIX, where
    // the child leads a new group) and `lead`, which it calls with the child's native handle as
    // soon as the child exists (on Windows before it runs); gives that handle. A child that fails
    // after `lead` is collected before the error is given.
    using Spawn = std::function<runner::IoResult<std::intptr_t>(std::intptr_t group,
                                                                const std::function<void(std::intptr_t)>& lead)>;

    // Starts the run's child into this group, under the group's lock. Refused with an
    // `Interrupted` error once the run is stopping.
    runner::IoResult<std::intptr_t> start(const Spawn& spawn);

    // Waits for the child that leads the group; how it ended. On
    // POSIX the child is reaped under the group's lock, so that a stop never signals a group id
    // that all its members have given up and the system may have handed out again.
    runner::IoResult<ExitStatus> wait_leader(std::intptr_t leader);

    // One stage of a stop for every live member; nothing once the group is gone.
    void signal(runner::StopStage stage);
    // Collects members that ended; true while any member lives.
    bool alive();

private:
    // What every group needs of the platform, once, before the first one starts; without a lock.
    static void prepare_platform();
    // Platform parts, each called with `mutex_` held except `wait_for_change`.
    runner::IoStatus open_locked();
    void lead_locked(std::intptr_t leader);
    void signal_locked(runner::StopStage stage);
    bool reap_locked();
    void close_native() noexcept;
    // Blocks until a member may have ended, without collecting it.
    void wait_for_change();

    friend void stop_groups(std::span<const std::shared_ptr<ProcessGroup>> groups);

    std::mutex mutex_;
    std::intptr_t native_ = -1;  // the group id on POSIX, the job handle on Windows
    bool started_ = false;
    bool gone_ = false;
    std::optional<int> leader_status_;  // POSIX: the leader's wait status once collected
    // Last, so that it leaves the runner's hooks before anything it touches goes.
    runner::StopHook on_stop_;
};

// Told of each run's group (POSIX) as soon as its leader exists, and when its last member has
// been collected; from any thread, with that group's lock held. The
// layer that keeps a record of its runs sets it; nothing is told before.
using GroupWatcher = void (*)(std::int64_t id, bool live) noexcept;
void watch_groups(GroupWatcher watcher) noexcept;
// The watcher set, if any.
GroupWatcher group_watcher() noexcept;

// Terminate, a short grace while any member lives, then kill; returns when no member of any
// of `groups` is left.
void stop_groups(std::span<const std::shared_ptr<ProcessGroup>> groups);

// What the suite knows of its runs' processes (the groups its runs had, what this process
// inherited, its mark, the escaped processes a stop is ending), a part of the suite's scope
// (process/suite_part.hpp) that the functions below and the groups reach.
class RunProcesses;
std::shared_ptr<RunProcesses> make_run_processes();

// Notes what this process had before it started anything: its children, handed down through
// exec, and the groups they and this process are in, never ours to stop. Called first thing in
// `main`, so that a run that starts no tool knows them too; later calls, and the first tool run,
// which calls it too, change nothing. Nothing to note on Windows.
void note_inheritance();

// Stops the processes of our tool runs that left their run's group and became ours as orphans:
// those whose environment gives `home` as HOME, or all of them when `home` is none. Terminate,
// a short grace, kill, and again for the orphans they leave in turn. Finds nothing where orphans
// are not adopted (Windows, where a job holds every process that does not break away).
// Only processes our runs started are ours: never the children this process had before its first
// run (inherited through exec, say from `helper & exec golden_vornik`) nor what they start in
// their own groups, never a process older than this one, nor one that carries another suite's
// `run_marker`. A process that dropped the mark (an emptied environment) is still known as ours
// by the group it is in: one our runs made, or one it or a parent made after leaving its run's.
void stop_escaped(std::optional<runner::NativeView> home);

// Stops the processes of our tool runs that left their run's group and hold one of `pipes` open,
// whatever their environment and group (`pipe_identity` of our ends of a run's output): what
// keeps a run's output open after it ended is that run's. Nothing on Windows, as above.
void stop_holders(std::span<const std::uint64_t> pipes);

// What names the pipe of which `handle` is an end, the same at both ends; none where it is not a
// pipe or the system does not say (Windows).
std::optional<std::uint64_t> pipe_identity(std::intptr_t handle);

// For a stop of the whole run, once every group has been told to die: waits until no member of a
// live group runs, and kills every escaped process at once, again for the orphans each leaves,
// until none is left or `deadline` has passed.
void take_back_escaped(std::chrono::steady_clock::time_point deadline);

// The environment entry (name, value) every process a run starts is given, naming this suite, so
// that a process that left its run's group is told apart from another suite's; none where a job
// holds every process of a run (Windows).
std::optional<std::pair<std::string, runner::NativeText>> run_marker();

}  // namespace golden
