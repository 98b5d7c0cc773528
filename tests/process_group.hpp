// The processes of one tool run, the child and everything it starts, as one unit that can be
// stopped together: a process group on POSIX, a job object on Windows. Shared by the run, the
// runner's stop hook and, when the run leaves processes behind, its test thread, which stops
// them when the test ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "exit_status.hpp"
#include "io_error.hpp"
#include "run_stop.hpp"

namespace golden {

class ProcessGroup {
public:
    ProcessGroup();
    ~ProcessGroup();
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;

    // Starts the run's child into this group, under the group's lock: `spawn` gets the native
    // group (a job on Windows, nothing on POSIX, where the child leads a new group) and gives
    // the child's native handle. Refused with an `Interrupted` error once the run is stopping.
    runner::IoResult<std::intptr_t> start(const std::function<runner::IoResult<std::intptr_t>(std::intptr_t)>& spawn);

    // Waits for the child that leads the group; how it ended. On
    // POSIX the child is reaped under the group's lock, so that a stop never signals a group id
    // that all its members have given up and the system may have handed out again.
    runner::IoResult<ExitStatus> wait_leader(std::intptr_t leader);

    // One stage of a stop for every live member; nothing once the group is gone.
    void signal(runner::StopStage stage);
    // Collects members that ended; true while any member lives.
    bool alive();

private:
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

// Terminate, a short grace while any member lives, then kill; returns when no member of any
// of `groups` is left.
void stop_groups(std::span<const std::shared_ptr<ProcessGroup>> groups);

// Keeps `group`, whose run ended with processes still alive, until the calling thread's test
// ends: `stop_leftovers` or the thread's end stops it.
void keep_until_test_ends(std::shared_ptr<ProcessGroup> group);
// Stops whatever the calling thread's tool runs left behind.
void stop_leftovers();

// Linux: orphans of our tool runs become children of this process rather than of init, so a
// group's id stays reserved until we have collected its last member.
void adopt_orphans();

}  // namespace golden
