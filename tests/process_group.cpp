#include "process_group.hpp"

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace golden {
namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a tool to save its state on a terminate request, short enough that nobody
// waits on a tool that ignores it.
constexpr auto grace = std::chrono::milliseconds(150);
constexpr auto poll_interval = std::chrono::milliseconds(5);

// Groups whose runs left live processes behind, per test thread, stopped at the latest when the
// thread ends.
struct Leftovers {
    std::vector<std::shared_ptr<ProcessGroup>> groups;
    Leftovers() = default;
    Leftovers(const Leftovers&) = delete;
    Leftovers& operator=(const Leftovers&) = delete;
    ~Leftovers() { stop_all(); }
    void stop_all() {
        const std::vector<std::shared_ptr<ProcessGroup>> taken = std::exchange(groups, {});
        stop_groups(taken);
    }
};

thread_local Leftovers leftovers;

}  // namespace

ProcessGroup::ProcessGroup() : on_stop_([this](runner::StopStage stage) { signal(stage); }) {}

ProcessGroup::~ProcessGroup() { close_native(); }

runner::IoResult<std::intptr_t> ProcessGroup::start(
    const std::function<runner::IoResult<std::intptr_t>(std::intptr_t)>& spawn) {
    const std::lock_guard hold(mutex_);
    // Our hook is registered, so a stop that begins after this check reaches the new child; it
    // waits for the lock until the child exists.
    if (runner::stop_requested()) {
        return runner::IoError::with_message(runner::ErrorKind::Interrupted, "the run is stopping");
    }
    if (runner::IoStatus opened = open_locked(); !opened) return opened.error();
    runner::IoResult<std::intptr_t> leader = spawn(native_);
    if (!leader) return leader;
    lead_locked(*leader);
    started_ = true;
    return leader;
}

void ProcessGroup::signal(runner::StopStage stage) {
    const std::lock_guard hold(mutex_);
    if (started_ && !gone_ && reap_locked()) signal_locked(stage);
}

bool ProcessGroup::alive() {
    const std::lock_guard hold(mutex_);
    return started_ && !gone_ && reap_locked();
}

void stop_groups(std::span<const std::shared_ptr<ProcessGroup>> groups) {
    const auto any_alive = [&] {
        bool alive = false;
        for (const auto& group : groups) alive = group->alive() || alive;
        return alive;
    };
    for (const auto& group : groups) group->signal(runner::StopStage::terminate);
    const Clock::time_point grace_ends = Clock::now() + grace;
    while (any_alive() && Clock::now() < grace_ends) std::this_thread::sleep_for(poll_interval);
    for (const auto& group : groups) group->signal(runner::StopStage::kill);
    for (const auto& group : groups) {
        while (group->alive()) group->wait_for_change();
    }
}

void keep_until_test_ends(std::shared_ptr<ProcessGroup> group) { leftovers.groups.push_back(std::move(group)); }

void stop_leftovers() { leftovers.stop_all(); }

}  // namespace golden
