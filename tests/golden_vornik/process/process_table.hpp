// What the policy of escaped processes (escaped_processes.cpp) needs of the system: its table of
// processes, which POSIX itself does not give, and a few calls on processes. process_group_linux.cpp
// reads the table from /proc; another POSIX system has no _linux file, so a port provides the
// table's seven functions in its own file (a BSD through sysctl, say). The calls POSIX gives are in
// process_group_posix.cpp. On Windows, where a job holds every process of a run, none of them is
// ever called (`runs_can_escape`), and process_table_windows.cpp answers none.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runner/run_stop.hpp"

namespace golden {

// Whether a process of a run can leave the run's group and outlive it as our orphan (POSIX); false
// where a job holds every process of a run.
extern const bool runs_can_escape;

struct ProcessState {
    pid_t parent = 0;
    pid_t group = 0;
    char state = '?';                // 'Z' once it ended and waits to be collected
    unsigned long long started = 0;  // when it started, in the system's ticks: with the id, names one process
    std::string name;                // its program's name, as the system shows it
};

// Orphans of our tool runs become children of this process rather than of init, so a group's id
// stays reserved until we have collected its last member, and a process that left its run's group
// (a new session) is still ours to find. Where the system refuses, leftovers that outlive their
// parent escape the clean-up, and nothing else changes.
void adopt_orphans();

// One process's state, or none once it is gone or cannot be read.
std::optional<ProcessState> process_state(pid_t pid);

// One process's environment, entries each ended by NUL; none when it cannot be read.
std::optional<std::string> process_environment(pid_t pid);

// The children of this process, orphans it adopted among them.
std::vector<pid_t> own_children();

// Every process the system lists.
std::vector<pid_t> all_processes();

// Whether the process holds an end of one of `pipes` (identities as `pipe_identity` gives them).
bool holds_pipe(pid_t pid, std::span<const std::uint64_t> pipes);

// Sends `signal` to the process `pid` only while it is still the one that started at `started`
// (a process that is not our child may end, and its id go to another, at any moment); whether it
// was sent. Where the system can hold a process by a handle, the check and the signal reach the
// same process for certain; elsewhere they follow each other as closely as they can.
bool signal_if_same(pid_t pid, unsigned long long started, int signal);

// This process's id, and the group it is in.
pid_t this_process();
pid_t this_group();

// Collects `pid` if it ended; whether it is gone: collected now, or no child of ours (any more).
bool collect_if_ended(pid_t pid);

// One stage of a stop for an escaped process: its whole `group` when one is given (> 0), else
// the process alone.
void send_stop(pid_t pid, pid_t group, runner::StopStage stage);

}  // namespace golden
