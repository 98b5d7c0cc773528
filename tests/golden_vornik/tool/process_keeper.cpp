#include "tool/process_keeper.hpp"

#include <utility>

namespace golden {

void ProcessKeeper::keep(std::shared_ptr<ProcessGroup> group) {
    const std::lock_guard hold(mutex_);
    kept_.push_back(std::move(group));
}

void ProcessKeeper::stop_run(const std::shared_ptr<ProcessGroup>& group, std::span<const std::uint64_t> pipes) {
    stop_groups({&group, 1});
    stop_escaped_processes();
    // A holder that emptied its environment carries no HOME: known by the pipe it holds.
    stop_holders(pipes);
}

void ProcessKeeper::stop() {
    std::vector<std::shared_ptr<ProcessGroup>> groups;
    {
        const std::lock_guard hold(mutex_);
        groups.swap(kept_);
    }
    if (!groups.empty()) stop_groups(groups);
    stop_escaped_processes();
}

void ProcessKeeper::stop_escaped_processes() {
    if (home_) stop_escaped(runner::NativeView{*home_});
}

}  // namespace golden
