#include "process/process_group.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace golden {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto poll_interval = std::chrono::milliseconds(5);

constinit std::atomic<GroupWatcher> watcher{nullptr};

}  // namespace

void watch_groups(GroupWatcher given) noexcept { watcher.store(given, std::memory_order_release); }

GroupWatcher group_watcher() noexcept { return watcher.load(std::memory_order_acquire); }

ProcessGroup::ProcessGroup()
    : on_stop_([this](runner::StopStage stage) {
          if (stage != runner::StopStage::release) signal(stage);
      }) {
    prepare_platform();
}

ProcessGroup::~ProcessGroup() { close_native(); }

runner::IoResult<std::intptr_t> ProcessGroup::start(const Spawn& spawn) {
    const std::lock_guard hold(mutex_);
    // Our hook is registered, so a stop that begins after this check reaches the new child; it
    // waits for the lock until the child exists.
    if (runner::stop_requested()) {
        return runner::IoError::with_message(runner::ErrorKind::Interrupted, "the run is stopping");
    }
    if (runner::IoStatus opened = open_locked(); !opened) return opened.error();
    runner::IoResult<std::intptr_t> leader = spawn(native_, [this](std::intptr_t child) {
        lead_locked(child);
        started_ = true;
    });
    // A child that was led and then failed to run its program has been collected: the group ends.
    if (!leader && started_) (void)reap_locked();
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
    const Clock::time_point grace_ends = Clock::now() + stop_grace;
    while (any_alive() && Clock::now() < grace_ends) std::this_thread::sleep_for(poll_interval);
    for (const auto& group : groups) group->signal(runner::StopStage::kill);
    for (const auto& group : groups) {
        while (group->alive()) group->wait_for_change();
    }
}

}  // namespace golden
