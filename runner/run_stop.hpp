// Stopping a run from outside its test bodies (an interruption, the end of a fail-fast run):
// a process-wide flag, callbacks through which running tests give up what they started, and
// a bounded wait for the bodies themselves.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace runner {

// Terminate asks the processes of a test to end; kill, sent when they did not in time, ends
// them at once.
enum class StopStage { terminate, kill };

// True once `stop_running_tests` began; never false again.
bool stop_requested();

// Calls `on_stop` for each stage of a stop while it is registered. Calls come from the thread
// that stops the run, one at a time under one lock, never after the destructor returned. A hook
// registered after the stop began is not called: register first, then check `stop_requested`.
class StopHook {
public:
    explicit StopHook(std::function<void(StopStage)> on_stop);
    ~StopHook();
    StopHook(const StopHook&) = delete;
    StopHook& operator=(const StopHook&) = delete;

private:
    std::function<void(StopStage)> on_stop_;
};

// Sets the flag, calls every hook with `terminate`, waits up to 300 ms for the test bodies in
// flight, calls every hook with `kill`, and waits for the bodies until a second has passed in
// all. Gives the names of the tests that were running when it began, sorted. Safe to call from
// any thread, also twice.
std::vector<std::string> stop_running_tests();

// Blocks the calling thread for good: the main thread waits here once a stop that began
// elsewhere is ending the process.
[[noreturn]] void wait_for_process_end();

}  // namespace runner
