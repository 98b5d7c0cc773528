#include "process_group.hpp"

#include <chrono>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "os_thread.hpp"

namespace golden {
namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a tool to save its state on a terminate request, short enough that nobody
// waits on a tool that ignores it.
constexpr auto grace = std::chrono::milliseconds(150);
constexpr auto poll_interval = std::chrono::milliseconds(5);

// Groups whose runs left live processes behind, by the system's id of their test thread; never
// destroyed, as threads may still end while the process does.
struct Leftovers {
    std::mutex mutex;
    std::map<std::uint64_t, std::vector<std::shared_ptr<ProcessGroup>>> by_thread;
};

Leftovers& leftovers() {
    static Leftovers* const all = new Leftovers;
    return *all;
}

std::vector<std::shared_ptr<ProcessGroup>> take_leftovers() {
    Leftovers& all = leftovers();
    const std::lock_guard hold(all.mutex);
    const auto found = all.by_thread.find(runner::current_thread_id());
    if (found == all.by_thread.end()) return {};
    std::vector<std::shared_ptr<ProcessGroup>> groups = std::move(found->second);
    all.by_thread.erase(found);
    return groups;
}

// Stops a thread's leftovers when the thread ends. It keeps them elsewhere and touches none of
// its own storage: under MinGW a thread-local's destructor can run after the thread's storage
// was given back, and using it there corrupts the heap (seen under Wine).
struct StopAtThreadEnd {
    StopAtThreadEnd() = default;
    StopAtThreadEnd(const StopAtThreadEnd&) = delete;
    StopAtThreadEnd& operator=(const StopAtThreadEnd&) = delete;
    ~StopAtThreadEnd() { stop_groups(take_leftovers()); }
};

// Whether the calling thread keeps any; spares the common path the lock.
thread_local bool keeps_leftovers = false;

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

void keep_until_test_ends(std::shared_ptr<ProcessGroup> group) {
    thread_local const StopAtThreadEnd stop_at_thread_end;
    (void)stop_at_thread_end;
    {
        Leftovers& all = leftovers();
        const std::lock_guard hold(all.mutex);
        all.by_thread[runner::current_thread_id()].push_back(std::move(group));
    }
    keeps_leftovers = true;
}

void stop_leftovers() {
    if (!keeps_leftovers) return;
    keeps_leftovers = false;
    stop_groups(take_leftovers());
}

}  // namespace golden
