// A run's processes that leave its group are the policy of escaped processes' (escaped_processes.cpp).
#include "process/outside_jobs.hpp"

namespace golden {

std::optional<std::pair<std::string, runner::NativeText>> outside_job_marker() { return std::nullopt; }

void stop_outside_jobs(std::optional<runner::NativeView>) {}

}  // namespace golden
