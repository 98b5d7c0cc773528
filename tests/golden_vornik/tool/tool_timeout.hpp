// The opt-in time limit of each tool run, GOLDEN_TOOL_TIMEOUT, and the watchdog that enforces it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/io_error.hpp"
#include "platform/os_thread.hpp"

namespace golden {

struct ToolTimeout {
    std::chrono::nanoseconds limit;
    std::string seconds;  // as the user wrote it, for messages
};

// A value of GOLDEN_TOOL_TIMEOUT: none for "" or zero; a limit for a decimal number of seconds
// such as "2.5"; `refused` for anything else (signs, units, exponents, more than 10^9 s).
struct TimeoutParse {
    std::optional<ToolTimeout> timeout;
    bool refused = false;
};
TimeoutParse parse_tool_timeout(std::string_view text);

// Reads GOLDEN_TOOL_TIMEOUT, the time limit of each run (none when unset, empty or 0). A value
// that is no duration raises a failure naming the variable and the value.
std::optional<ToolTimeout> read_tool_timeout();

// The error of a run that passed its limit: TimedOut, "did not finish within 2.5 s".
runner::IoError timed_out(const ToolTimeout& timeout);

// Stops a run when its time is up: calls `stop_run` on a thread of its own.
class Watchdog {
public:
    Watchdog(const ToolTimeout& timeout, std::function<void()> stop_run);
    ~Watchdog() { (void)disarm(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Ends the watch; true when the time was up and the run's processes were stopped.
    bool disarm();

private:
    struct Watch;
    std::shared_ptr<Watch> watch_;
    std::optional<runner::OsThread> thread_;
};

}  // namespace golden
