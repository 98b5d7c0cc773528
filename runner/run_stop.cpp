#include "runner/run_stop.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "runner/capture_redirect.hpp"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

// The view of the run for those who hold no handle to it (the suite's layers). Set by the first
// `RunStopScope` alive and cleared by it; the run it names outlives every use, since `test_main`
// keeps its scope on every path that leaves bodies or hooks alive, and what outlives the scope
// (a hook, a body, the interruption handling) holds the run shared.
std::atomic<RunStop*> viewed_run{nullptr};

// The capture hooks of runs that ended with tests still printing through them: never taken
// down, and held here so that they stay reachable until the process ends (a leak check sees them
// owned). Like the signal handler's view, this outlives every run by design.
std::mutex left_redirects_mutex;
std::vector<CaptureRedirect*>* left_redirects = nullptr;

std::shared_ptr<RunStop> shared_current() {
    RunStop* const run = viewed_run.load(std::memory_order_acquire);
    return run != nullptr ? run->shared_from_this() : nullptr;
}

}  // namespace

RunStop::~RunStop() {
    // Freed only once nothing of the run is left (no body, no hook): the hooks a stopped run left
    // may still be under tests the process's end cuts short, so they are never taken down.
    if (kept_redirects_.empty()) return;
    const std::lock_guard hold(left_redirects_mutex);
    if (left_redirects == nullptr) left_redirects = new std::vector<CaptureRedirect*>;
    for (auto& redirect : kept_redirects_) left_redirects->push_back(redirect.release());
}

// The stop, from its first stage to its last. Each stage's hooks run under the hooks' lock, so
// a hook never ends while a stage calls it, and a hook registered once the flag is set is never
// called (it sees the flag instead).
std::vector<std::string> RunStop::stop() {
    const Clock::time_point began = Clock::now();
    std::vector<std::string> names;
    {
        const std::lock_guard hold(hooks_mutex_);
        stopping_.store(true, std::memory_order_release);
        names = running();
    }
    {
        const std::lock_guard hold(record_mutex_);
        if (stopped_.empty()) stopped_ = names;
    }
    call_hooks(StopStage::terminate);
    const bool idle = wait_for_bodies_until(began + std::chrono::milliseconds(300));
    // Also when every body has ended: what a hook still holds outlived its test.
    call_hooks(StopStage::kill);
    if (!idle) (void)wait_for_bodies_until(began + std::chrono::seconds(1));
    // What the bodies that did not end in time still hold goes now, as the process will end
    // without them.
    call_hooks(StopStage::release);
    return names;
}

std::vector<std::string> RunStop::stopped() const {
    const std::lock_guard hold(record_mutex_);
    return stopped_;
}

void RunStop::call_hooks(StopStage stage) {
    const std::lock_guard hold(hooks_mutex_);
    for (auto* callback : hooks_) (*callback)(stage);
    for (auto* callback : last_hooks_) (*callback)(stage);
}

void RunStop::body_started(std::string_view name) {
    const std::lock_guard hold(bodies_mutex_);
    bodies_.emplace_back(name);
}

void RunStop::body_ended(std::string_view name) {
    {
        const std::lock_guard hold(bodies_mutex_);
        bodies_.erase(std::find(bodies_.begin(), bodies_.end(), name));
    }
    bodies_idle_.notify_all();
}

std::vector<std::string> RunStop::running() const {
    const std::lock_guard hold(bodies_mutex_);
    std::vector<std::string> sorted = bodies_;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

bool RunStop::wait_for_bodies_until(Clock::time_point deadline) {
    std::unique_lock hold(bodies_mutex_);
    return bodies_idle_.wait_until(hold, deadline, [&] { return bodies_.empty(); });
}

void RunStop::keep_until_process_end(std::unique_ptr<CaptureRedirect> redirect) {
    const std::lock_guard hold(record_mutex_);
    kept_redirects_.push_back(std::move(redirect));
}

void RunStop::count(int RunStop::*counter, int change) {
    {
        const std::lock_guard hold(record_mutex_);
        this->*counter += change;
    }
    if (change < 0) report_closed_.notify_all();
}

RunStopScope::RunStopScope() : stop_(std::make_shared<RunStop>()) {
    RunStop* none = nullptr;
    viewed_ = viewed_run.compare_exchange_strong(none, stop_.get(), std::memory_order_acq_rel);
}

RunStopScope::~RunStopScope() {
    if (viewed_) viewed_run.store(nullptr, std::memory_order_release);
}

RunStop* current_run_stop() { return viewed_run.load(std::memory_order_acquire); }

bool stop_requested() {
    const RunStop* const run = current_run_stop();
    return run != nullptr && run->requested();
}

StopHook::StopHook(std::function<void(StopStage)> on_stop, Order order)
    : on_stop_(std::move(on_stop)), order_(order), run_(shared_current()) {
    if (!run_) return;
    const std::lock_guard hold(run_->hooks_mutex_);
    (order_ == Order::last ? run_->last_hooks_ : run_->hooks_).push_back(&on_stop_);
}

StopHook::~StopHook() {
    if (!run_) return;
    const std::lock_guard hold(run_->hooks_mutex_);
    auto& list = order_ == Order::last ? run_->last_hooks_ : run_->hooks_;
    // The latest hooks go first: runs register and leave in nested order, so this stays short.
    const auto found = std::find(list.rbegin(), list.rend(), &on_stop_);
    if (found != list.rend()) list.erase(std::next(found).base());
}

std::vector<std::string> stop_running_tests() {
    RunStop* const run = current_run_stop();
    return run != nullptr ? run->stop() : std::vector<std::string>{};
}

std::vector<std::string> stopped_tests() {
    const RunStop* const run = current_run_stop();
    return run != nullptr ? run->stopped() : std::vector<std::string>{};
}

OpenReport::OpenReport() : run_(shared_current()) {
    if (run_) run_->count(&RunStop::open_reports_, 1);
}

OpenReport::~OpenReport() {
    if (run_) run_->count(&RunStop::open_reports_, -1);
}

CommittingReportFiles::CommittingReportFiles() : run_(shared_current()) {
    if (run_) run_->count(&RunStop::committing_files_, 1);
}

CommittingReportFiles::~CommittingReportFiles() {
    if (run_) run_->count(&RunStop::committing_files_, -1);
}

void RunStop::wait_for_report_until(Clock::time_point deadline, Clock::time_point files_deadline) {
    std::unique_lock hold(record_mutex_);
    if (report_closed_.wait_until(hold, deadline, [&] { return open_reports_ == 0; })) return;
    // A console that cannot take its end holds nothing up; files on a busy disk may take longer.
    report_closed_.wait_until(hold, files_deadline, [&] { return open_reports_ == 0 || committing_files_ == 0; });
}

void wait_for_process_end() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace runner
