// The execution engine: selects, orders and runs tests on worker threads and hands the
// report a stream of events.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "io_error.hpp"
#include "run_options.hpp"
#include "test_entry.hpp"

namespace runner {

struct TestVerdict {
    enum class Kind { Passed, Failed, FailedWithNote, Ignored, Measured, OverTime };
    Kind kind = Kind::Passed;
    std::string note;  // the runner's message, for FailedWithNote only

    bool is_failure() const {
        return kind == Kind::Failed || kind == Kind::FailedWithNote || kind == Kind::OverTime;
    }
    friend bool operator==(const TestVerdict&, const TestVerdict&) = default;
};

struct FinishedTest {
    std::size_t id = 0;
    TestEntry entry;
    TestVerdict result;
    std::optional<std::chrono::nanoseconds> exec_time;
    std::string output;  // captured bytes
};

namespace event {
struct RemovedCount { std::size_t count; };
struct SelectedCount { std::size_t count; std::optional<std::uint64_t> seed; };
struct Starting { TestEntry entry; };
struct RunningLong { TestEntry entry; };
struct Finished { FinishedTest test; };
}  // namespace event

using RunEvent = std::variant<event::RemovedCount, event::SelectedCount, event::Starting,
                              event::RunningLong, event::Finished>;

// How a test body ended.
struct BodyOutcome {
    bool completed = true;
    // A failure's payload: its text, or, when the payload is not text, no text and the name
    // of its type in `payload_type`.
    std::optional<std::string> message;
    std::string payload_type;
};

// Calls `on_event` for each event on the calling thread; stops at the first error it returns.
IoStatus execute_tests(const RunOptions& options, std::span<const TestEntry> registry,
                       const std::function<IoStatus(RunEvent&&)>& on_event);

// Settings of a run that only the runner's own tests change.
struct ExecutionTuning {
    // How long a test runs before the report hears that it is taking long.
    std::chrono::nanoseconds running_long_after = std::chrono::seconds(60);
};
IoStatus execute_tests(const RunOptions& options, std::span<const TestEntry> registry,
                       const std::function<IoStatus(RunEvent&&)>& on_event,
                       const ExecutionTuning& tuning);

// TEST_THREADS, else the processor count; an invalid TEST_THREADS raises a failure.
std::size_t worker_count();

// The names of the test bodies running now, sorted. A run stopped early (fail fast, a report
// error, an interruption) leaves tests running; `stop_running_tests` ends them.
std::vector<std::string> running_tests();
// Waits until no test body is running or `deadline` has passed; true when none is running.
bool wait_for_running_tests_until(std::chrono::steady_clock::time_point deadline);

std::optional<std::uint64_t> run_seed(const RunOptions& options);
void shuffle_order(std::uint64_t seed, std::vector<TestEntry>& tests);

TestVerdict judge_outcome(const TestEntry& entry, const BodyOutcome& outcome,
                          const std::optional<TimeLimits>& limits,
                          std::optional<std::chrono::nanoseconds> exec_time);

}  // namespace runner
