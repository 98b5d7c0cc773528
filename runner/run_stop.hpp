// Stopping a run from outside its test bodies (an interruption, the end of a fail-fast run).
// One `RunStop` per run holds all of it: the flag, the hooks through which running tests give up
// what they started, the test bodies in flight, what the stop found running and whether a report
// is being written; `RunStop::stop` is the protocol, in one place. `test_main` makes it (through a
// `RunStopScope`) and keeps it for the process's life on every path that leaves bodies running;
// the interruption handling holds it from its start to the process's end, since a signal may
// come at any moment. The free functions below reach the run through the scope's view of it,
// for the suite's layers, which hold no handle.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

class CaptureRedirect;

// Terminate asks the processes of a test to end; kill, sent when they did not in time, ends
// them at once; release comes once the test bodies have ended or been given up on, for what
// they still hold (their homes).
enum class StopStage { terminate, kill, release };

// The stop of one run. Shared: a test body holds it from before its thread starts until it has
// ended, and a hook from its registration to its end, so that a body left running by a stopped
// run (given up on at the stop's deadline, its thread detached) never touches freed memory.
class RunStop : public std::enable_shared_from_this<RunStop> {
public:
    RunStop() = default;
    ~RunStop();
    RunStop(const RunStop&) = delete;
    RunStop& operator=(const RunStop&) = delete;

    // True once `stop` began; never false again.
    bool requested() const { return stopping_.load(std::memory_order_acquire); }

    // Sets the flag, calls every hook with `terminate`, waits up to 300 ms for the test bodies in
    // flight, calls every hook with `kill`, and, if bodies still run, waits for them until a
    // second has passed in all, then calls every hook with `release`. Gives the names of the
    // tests that were running when it began, sorted. Safe to call from any thread, also twice.
    std::vector<std::string> stop();
    // The names the first `stop` gave: the tests a stop found running.
    std::vector<std::string> stopped() const;

    // A test body in flight, from before its thread starts until it has ended, however it ends.
    // Every `body_started` is matched by one `body_ended`.
    void body_started(std::string_view name);
    void body_ended(std::string_view name);
    // The names of the test bodies running now, sorted.
    std::vector<std::string> running() const;
    // Waits until no test body is running or `deadline` has passed; true when none is running.
    bool wait_for_bodies_until(std::chrono::steady_clock::time_point deadline);

    // The capture hooks of a run that left tests printing through them: swapping the stream
    // buffers back under those tests would race, so they stay until the process ends.
    void keep_until_process_end(std::unique_ptr<CaptureRedirect> redirect);

    // Keeps the uncaptured writes of the run's threads, and a dying thread's last words, apart.
    std::mutex& console_mutex() { return console_mutex_; }

    // Waits until no report of the run is open or `deadline` has passed; past it, for as long as
    // report files are being put in place, up to `files_deadline`.
    void wait_for_report_until(std::chrono::steady_clock::time_point deadline,
                               std::chrono::steady_clock::time_point files_deadline);

private:
    friend class StopHook;
    friend class OpenReport;
    friend class CommittingReportFiles;

    void call_hooks(StopStage stage);
    // One of the report's counts up or down; a count going down may end a wait for the report.
    void count(int RunStop::*counter, int change);

    std::atomic<bool> stopping_{false};

    // The hooks, under their own lock: a stop holds it for a whole stage.
    std::mutex hooks_mutex_;
    std::vector<std::function<void(StopStage)>*> hooks_;
    std::vector<std::function<void(StopStage)>*> last_hooks_;

    // The bodies in flight, by name; as many as tests run at once, so a list is the cheapest to search.
    mutable std::mutex bodies_mutex_;
    std::condition_variable bodies_idle_;
    std::vector<std::string> bodies_;

    // What the stop found running, and whether a report is being written.
    mutable std::mutex record_mutex_;
    std::condition_variable report_closed_;
    std::vector<std::string> stopped_;
    int open_reports_ = 0;
    int committing_files_ = 0;
    std::vector<std::unique_ptr<CaptureRedirect>> kept_redirects_;

    std::mutex console_mutex_;
};

// Makes a run's stop and, while alive, is the process's view of it (see `current_run_stop`).
// `test_main` makes one first; the engine makes its own when it runs outside `test_main` (the
// runner's own tests). One made while another is alive leaves the view alone.
class RunStopScope {
public:
    RunStopScope();
    ~RunStopScope();
    RunStopScope(const RunStopScope&) = delete;
    RunStopScope& operator=(const RunStopScope&) = delete;

    RunStop& stop() const { return *stop_; }

private:
    std::shared_ptr<RunStop> stop_;
    bool viewed_ = false;
};

// The view of the run for the suite's layers, which hold no handle to it: the run of the
// `RunStopScope` alive, else null. (The interruption handling holds its run itself.)
RunStop* current_run_stop();

// The same as the current run's `requested`; false outside any run.
bool stop_requested();

// Calls `on_stop` for each stage of the current run's stop while it is registered. Calls come
// from the thread that stops the run, one at a time under one lock, never after the destructor
// returned. A hook registered after the stop began is not called: register first, then check
// `stop_requested`. Within a stage, the hooks registered as `last` are called after all others,
// in order of registration: what must see every other hook's work of that stage done. Made
// outside any run, it is never called.
class StopHook {
public:
    enum class Order { normal, last };
    explicit StopHook(std::function<void(StopStage)> on_stop, Order order = Order::normal);
    ~StopHook();
    StopHook(const StopHook&) = delete;
    StopHook& operator=(const StopHook&) = delete;

private:
    std::function<void(StopStage)> on_stop_;
    Order order_;
    std::shared_ptr<RunStop> run_;
};

// The current run's stop (`RunStop::stop`), and the names it gave (`RunStop::stopped`).
std::vector<std::string> stop_running_tests();
std::vector<std::string> stopped_tests();

// Marks the run's report as being written, from before its first event to after its last: an
// interruption lets it write its end before the process ends.
class OpenReport {
public:
    OpenReport();
    ~OpenReport();
    OpenReport(const OpenReport&) = delete;
    OpenReport& operator=(const OpenReport&) = delete;

private:
    std::shared_ptr<RunStop> run_;
};
// Marks the report files as being put in place, once the report itself is written: a stop
// lets that finish past its deadline, since a process ended between two renames would leave
// one file of this run beside one of an earlier run, or none.
class CommittingReportFiles {
public:
    CommittingReportFiles();
    ~CommittingReportFiles();
    CommittingReportFiles(const CommittingReportFiles&) = delete;
    CommittingReportFiles& operator=(const CommittingReportFiles&) = delete;

private:
    std::shared_ptr<RunStop> run_;
};
// Blocks the calling thread for good: the main thread waits here once a stop that began
// elsewhere is ending the process.
[[noreturn]] void wait_for_process_end();

}  // namespace runner
