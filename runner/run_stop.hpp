// Stopping a run from outside its test bodies (an interruption, the end of a fail-fast run):
// a process-wide flag, callbacks through which running tests give up what they started, the
// test bodies in flight, and a bounded wait for them.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// Terminate asks the processes of a test to end; kill, sent when they did not in time, ends
// them at once; release comes once the test bodies have ended or been given up on, for what
// they still hold (their homes).
enum class StopStage { terminate, kill, release };

// True once `stop_running_tests` began; never false again.
bool stop_requested();

// Calls `on_stop` for each stage of a stop while it is registered. Calls come from the thread
// that stops the run, one at a time under one lock, never after the destructor returned. A hook
// registered after the stop began is not called: register first, then check `stop_requested`.
// Within a stage, the hooks registered as `last` are called after all others, in order of
// registration: what must see every other hook's work of that stage done.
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
};

// A test body in flight, from before its thread starts until it has ended, however it ends: a
// stop names it and waits for it. Every `body_started` is matched by one `body_ended`.
void body_started(std::string_view name);
void body_ended(std::string_view name);
// The names of the test bodies running now, sorted. A run stopped early (fail fast, a report
// error, an interruption) leaves tests running; `stop_running_tests` ends them.
std::vector<std::string> running_tests();
// Waits until no test body is running or `deadline` has passed; true when none is running.
bool wait_for_running_tests_until(std::chrono::steady_clock::time_point deadline);

// Sets the flag, calls every hook with `terminate`, waits up to 300 ms for the test bodies in
// flight, calls every hook with `kill`, and, if bodies still run, waits for them until a second
// has passed in all, then calls every hook with `release`. Gives the names of the tests that
// were running when it began, sorted. Safe to call from any thread, also twice.
std::vector<std::string> stop_running_tests();
// The names `stop_running_tests` gave: the tests a stop found running.
std::vector<std::string> stopped_tests();

// Marks the run's report as being written, from before its first event to after its last: an
// interruption lets it write its end before the process ends.
class OpenReport {
public:
    OpenReport();
    ~OpenReport();
    OpenReport(const OpenReport&) = delete;
    OpenReport& operator=(const OpenReport&) = delete;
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
};
// Waits until no report is open or `deadline` has passed; past it, for as long as report files
// are being put in place, up to `files_deadline`.
void wait_for_report_until(std::chrono::steady_clock::time_point deadline,
                           std::chrono::steady_clock::time_point files_deadline);

// Blocks the calling thread for good: the main thread waits here once a stop that began
// elsewhere is ending the process.
[[noreturn]] void wait_for_process_end();

}  // namespace runner
