// The owner of the tool runs made for one test: it keeps the process groups of runs that left
// something alive and stops them, with whatever of its runs left their group, when asked or
// when dropped. A sandbox home owns one, shared by the commands made for it, so that the home
// stops exactly its own runs' processes before it is removed.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/environment.hpp"
#include "process/process_group.hpp"

namespace golden {

class ProcessKeeper {
public:
    // `home`: the HOME its runs are given, by which a process that left its run's group is
    // known as one of ours; none for runs without a home of their own.
    explicit ProcessKeeper(std::optional<runner::NativeText> home = std::nullopt) : home_(std::move(home)) {}
    ~ProcessKeeper() { stop(); }
    ProcessKeeper(const ProcessKeeper&) = delete;
    ProcessKeeper& operator=(const ProcessKeeper&) = delete;

    // Takes the group of a run that ended with processes still alive.
    void keep(std::shared_ptr<ProcessGroup> group);
    // Stops one run: its group, the processes of this owner's runs that left their group, and
    // whatever holds one of `pipes` (the run's output) open.
    void stop_run(const std::shared_ptr<ProcessGroup>& group, std::span<const std::uint64_t> pipes = {});
    // Stops everything its runs left behind.
    void stop();

private:
    void stop_escaped_processes();

    std::optional<runner::NativeText> home_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<ProcessGroup>> kept_;
};

}  // namespace golden
