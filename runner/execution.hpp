// The execution engine: selects, orders and runs tests on worker threads and hands the
// report a stream of events.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/io_error.hpp"
#include "runner/registry_entry.hpp"
#include "runner/run_events.hpp"
#include "runner/run_options.hpp"

namespace runner {

// How a test body ended.
struct BodyOutcome {
    bool completed = true;
    // A failure's payload: its text, or, when the payload is not text, no text and the name
    // of its type in `payload_type`.
    std::optional<std::string> message;
    std::string payload_type;
    // What a raised failure gives the report files besides its text (failure_hook.hpp).
    std::string reason = {};
    std::vector<std::string> attachments = {};
};

// Calls `on_event` for each event on the calling thread; stops at the first error it returns.
IoStatus execute_tests(const RunOptions& options, std::span<const TestEntry> registry,
                       const std::function<IoStatus(RunEvent&&)>& on_event);

// Settings of a run that only the runner's own tests change.
struct ExecutionTuning {
    // How long a test runs before the report hears that it is taking long.
    std::chrono::nanoseconds running_long_after = std::chrono::seconds(60);
    // Every test's thread is refused, as by a process limit: each body runs on the calling thread.
    bool threads_refused = false;
};
IoStatus execute_tests(const RunOptions& options, std::span<const TestEntry> registry,
                       const std::function<IoStatus(RunEvent&&)>& on_event,
                       const ExecutionTuning& tuning);

// TEST_THREADS, else the processor count; an invalid TEST_THREADS raises a failure.
std::size_t worker_count();

TestVerdict judge_outcome(const TestEntry& entry, const BodyOutcome& outcome,
                          const std::optional<TimeLimits>& limits,
                          std::optional<std::chrono::nanoseconds> exec_time);

}  // namespace runner
