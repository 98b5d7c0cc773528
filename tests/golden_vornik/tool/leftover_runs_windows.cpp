#include "platform/windows_h.hpp"

#include "tool/leftover_runs.hpp"

namespace golden {

std::int64_t own_process_id() { return GetCurrentProcessId(); }

// Groups are noted on POSIX only: a job is no id that outlives its run.
std::optional<std::uint64_t> process_start(std::int64_t) { return std::nullopt; }

// Each run's job ends its processes once the run that held it has ended, however it ended.
std::vector<std::string> stop_left_processes(const std::vector<runner::NativeText>&, const std::vector<RecordedGroup>&) {
    return {};
}

}  // namespace golden
