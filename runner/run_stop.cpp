/*
 * Stops a run in two stages, terminate and then kill, with a bounded wait after each. One mutex
 * guards the list of hooks and stays held while they are called, so a hook cannot be destroyed in
 * the middle of its call. A callback must therefore not create or destroy a StopHook, or it would
 * wait for a lock its own thread holds.
 */
#include "run_stop.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "execution.hpp"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> stopping{false};

// Never destroyed: hooks of tests left running may still leave it while the process ends.
struct Hooks {
    std::mutex mutex;
    std::vector<std::function<void(StopStage)>*> callbacks;
};

Hooks& hooks() {
    static Hooks* const all = new Hooks;
    return *all;
}

void call_hooks(Hooks& all, StopStage stage) {
    const std::lock_guard hold(all.mutex);
    for (auto* callback : all.callbacks) (*callback)(stage);
}

}  // namespace

bool stop_requested() { return stopping.load(std::memory_order_acquire); }

StopHook::StopHook(std::function<void(StopStage)> on_stop) : on_stop_(std::move(on_stop)) {
    Hooks& all = hooks();
    const std::lock_guard hold(all.mutex);
    all.callbacks.push_back(&on_stop_);
}

StopHook::~StopHook() {
    Hooks& all = hooks();
    const std::lock_guard hold(all.mutex);
    // The latest hooks go first: runs register and leave in nested order, so this stays short.
    const auto found = std::find(all.callbacks.rbegin(), all.callbacks.rend(), &on_stop_);
    // A reverse iterator's base() lies one element past it, so stepping on first makes erase
    // remove the hook that was found.
    if (found != all.callbacks.rend()) all.callbacks.erase(std::next(found).base());
}

std::vector<std::string> stop_running_tests() {
    const Clock::time_point began = Clock::now();
    Hooks& all = hooks();
    std::vector<std::string> names;
    {
        // A hook registered before this block gets the terminate call; one registered after it
        // finds the flag already set. The block ends here because call_hooks takes the same lock.
        const std::lock_guard hold(all.mutex);
        stopping.store(true, std::memory_order_release);
        names = running_tests();
    }
    call_hooks(all, StopStage::terminate);
    // Both deadlines count from began, so time spent inside the hooks shortens the waits.
    if (!wait_for_running_tests_until(began + std::chrono::milliseconds(300))) {
        call_hooks(all, StopStage::kill);
        (void)wait_for_running_tests_until(began + std::chrono::seconds(1));
    }
    return names;
}

void wait_for_process_end() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace runner
