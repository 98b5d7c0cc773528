// Every process a run starts stays in its job unless it breaks away, which is out of reach, or is
// started with another process named as its parent, which takes that parent's job: those carry the
// run's mark and are found by it (outside_jobs_windows.cpp). Nothing is adopted as an orphan, so
// the policy of escaped processes asks none of this here.
#include "platform/windows_h.hpp"

#include "process/process_table.hpp"

namespace golden {

const bool runs_can_escape = false;

void adopt_orphans() {}

std::optional<ProcessState> process_state(pid_t) { return std::nullopt; }

std::optional<std::string> process_environment(pid_t) { return std::nullopt; }

std::vector<pid_t> own_children() { return {}; }

std::vector<pid_t> all_processes() { return {}; }

bool holds_pipe(pid_t, std::span<const std::uint64_t>) { return false; }

pid_t this_process() { return static_cast<pid_t>(GetCurrentProcessId()); }

pid_t this_group() { return 0; }

bool collect_if_ended(pid_t) { return true; }

void send_stop(pid_t, pid_t, runner::StopStage) {}

}  // namespace golden
