// Where a job holds every process of a run (Windows), a tool can still start a process outside it:
// one created with another process named as its parent takes that parent's job, not the run's, and
// may outlive the run holding its output or its home. Every process a run starts carries the suite's
// mark in its environment, which such a process inherits from the tool that made it; these find
// the marked processes again and stop them. Where runs can escape their group instead (POSIX), the
// policy of escaped processes (escaped_processes.cpp) does this and these are never called.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/environment.hpp"

namespace golden {

// The entry (name, value) that marks a process as started by this suite's runs; none where the
// policy of escaped processes gives the mark (`run_marker`).
std::optional<std::pair<std::string, runner::NativeText>> outside_job_marker();

// Stops the processes outside the runs' jobs that carry this suite's mark and started after it,
// those whose environment gives `home` as HOME, or all of them when `home` is none. A process
// without the mark is never stopped, whatever it holds: it may be any program of the user's that
// the tool handed a handle to.
void stop_outside_jobs(std::optional<runner::NativeView> home);

}  // namespace golden
