#include "runner/run_stop.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> stopping{false};

// What the stop found running, and whether a report is being written; never destroyed.
struct StopRecord {
    std::mutex mutex;
    std::condition_variable report_closed;
    std::vector<std::string> stopped;
    int open_reports = 0;
    int committing_files = 0;
};

StopRecord& record() {
    static StopRecord* const state = new StopRecord;
    return *state;
}

// Never destroyed: hooks of tests left running may still leave it while the process ends.
struct Hooks {
    std::mutex mutex;
    std::vector<std::function<void(StopStage)>*> callbacks;
    std::vector<std::function<void(StopStage)>*> last_callbacks;
};

Hooks& hooks() {
    static Hooks* const all = new Hooks;
    return *all;
}

// Test bodies started and not yet ended, by name, counted from before their thread starts.
class BodiesInFlight {
public:
    void enter(std::string_view name) {
        const std::lock_guard hold(mutex_);
        names_.emplace_back(name);
    }
    void leave(std::string_view name) {
        {
            const std::lock_guard hold(mutex_);
            names_.erase(std::find(names_.begin(), names_.end(), name));
        }
        idle_.notify_all();
    }
    bool wait_idle_until(Clock::time_point deadline) {
        std::unique_lock hold(mutex_);
        return idle_.wait_until(hold, deadline, [&] { return names_.empty(); });
    }
    std::vector<std::string> names() {
        const std::lock_guard hold(mutex_);
        std::vector<std::string> sorted = names_;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    // As many as tests run at once: a list is the cheapest to search.
    std::vector<std::string> names_;
};

// Never destroyed: workers left running may still leave it while the process ends.
BodiesInFlight& bodies_in_flight() {
    static BodiesInFlight* const bodies = new BodiesInFlight;
    return *bodies;
}

void call_hooks(Hooks& all, StopStage stage) {
    const std::lock_guard hold(all.mutex);
    for (auto* callback : all.callbacks) (*callback)(stage);
    for (auto* callback : all.last_callbacks) (*callback)(stage);
}

}  // namespace

bool stop_requested() { return stopping.load(std::memory_order_acquire); }

StopHook::StopHook(std::function<void(StopStage)> on_stop, Order order)
    : on_stop_(std::move(on_stop)), order_(order) {
    Hooks& all = hooks();
    const std::lock_guard hold(all.mutex);
    (order_ == Order::last ? all.last_callbacks : all.callbacks).push_back(&on_stop_);
}

StopHook::~StopHook() {
    Hooks& all = hooks();
    const std::lock_guard hold(all.mutex);
    auto& list = order_ == Order::last ? all.last_callbacks : all.callbacks;
    // The latest hooks go first: runs register and leave in nested order, so this stays short.
    const auto found = std::find(list.rbegin(), list.rend(), &on_stop_);
    if (found != list.rend()) list.erase(std::next(found).base());
}

void body_started(std::string_view name) { bodies_in_flight().enter(name); }

void body_ended(std::string_view name) { bodies_in_flight().leave(name); }

std::vector<std::string> running_tests() { return bodies_in_flight().names(); }

bool wait_for_running_tests_until(Clock::time_point deadline) { return bodies_in_flight().wait_idle_until(deadline); }

std::vector<std::string> stop_running_tests() {
    const Clock::time_point began = Clock::now();
    Hooks& all = hooks();
    std::vector<std::string> names;
    {
        const std::lock_guard hold(all.mutex);
        stopping.store(true, std::memory_order_release);
        names = running_tests();
    }
    {
        StopRecord& state = record();
        const std::lock_guard hold(state.mutex);
        if (state.stopped.empty()) state.stopped = names;
    }
    call_hooks(all, StopStage::terminate);
    const bool idle = wait_for_running_tests_until(began + std::chrono::milliseconds(300));
    // Also when every body has ended: what a hook still holds outlived its test.
    call_hooks(all, StopStage::kill);
    if (!idle) (void)wait_for_running_tests_until(began + std::chrono::seconds(1));
    // What the bodies that did not end in time still hold goes now, as the process will end
    // without them.
    call_hooks(all, StopStage::release);
    return names;
}

std::vector<std::string> stopped_tests() {
    StopRecord& state = record();
    const std::lock_guard hold(state.mutex);
    return state.stopped;
}

namespace {

// One of the record's counts up or down; a count going down may end a wait for the report.
void count(int StopRecord::*counter, int change) {
    StopRecord& state = record();
    {
        const std::lock_guard hold(state.mutex);
        state.*counter += change;
    }
    if (change < 0) state.report_closed.notify_all();
}

}  // namespace

OpenReport::OpenReport() { count(&StopRecord::open_reports, 1); }

OpenReport::~OpenReport() { count(&StopRecord::open_reports, -1); }

CommittingReportFiles::CommittingReportFiles() { count(&StopRecord::committing_files, 1); }

CommittingReportFiles::~CommittingReportFiles() { count(&StopRecord::committing_files, -1); }

void wait_for_report_until(std::chrono::steady_clock::time_point deadline,
                           std::chrono::steady_clock::time_point files_deadline) {
    StopRecord& state = record();
    std::unique_lock hold(state.mutex);
    if (state.report_closed.wait_until(hold, deadline, [&] { return state.open_reports == 0; })) return;
    // A console that cannot take its end holds nothing up; files on a busy disk may take longer.
    state.report_closed.wait_until(hold, files_deadline,
                                   [&] { return state.open_reports == 0 || state.committing_files == 0; });
}

void wait_for_process_end() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace runner
