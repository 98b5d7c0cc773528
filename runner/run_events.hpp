// What a run produces: each test's verdict and result, and the events the engine hands the
// report while the run goes on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/registry_entry.hpp"

namespace runner {

struct TestVerdict {
    enum class Kind { Passed, Failed, FailedWithNote, Ignored, OverTime };
    Kind kind = Kind::Passed;
    std::string note;  // the runner's message, for FailedWithNote only

    bool is_failure() const {
        return kind == Kind::Failed || kind == Kind::FailedWithNote || kind == Kind::OverTime;
    }
    friend bool operator==(const TestVerdict&, const TestVerdict&) = default;
};

// One try of a test that failed and was tried again (GOLDEN_RETRIES).
struct FailedTry {
    TestVerdict result;
    // The failure's text, when it had one: the raised message, or the runner's note.
    std::string message;
    std::optional<std::chrono::nanoseconds> exec_time;
    std::string output;  // captured bytes of this try
    // The failure's reason in a few words, when its check gave one (failure_hook.hpp).
    std::string reason = {};
};

struct FinishedTest {
    std::size_t id = 0;
    TestEntry entry;
    TestVerdict result;  // the judged verdict
    std::optional<std::chrono::nanoseconds> exec_time;
    std::string output;  // captured bytes
    // The failed tries before the last one, in order; empty when the first try counted.
    std::vector<FailedTry> failed_tries = {};
    // The message of the last try's failure, when it failed with one.
    std::string message = {};
    // Measured whatever the options, over every try: the time the report files give the test.
    std::chrono::nanoseconds duration = {};
    // The last try's failure reason, when its check gave one, and the files kept for it.
    std::string reason = {};
    std::vector<std::string> attachments = {};

    std::size_t tries() const { return failed_tries.size() + 1; }
    // Passed after failing.
    bool flaky() const { return !failed_tries.empty() && result.kind == TestVerdict::Kind::Passed; }
};

namespace event {
struct RemovedCount { std::size_t count; };
struct SelectedCount { std::size_t count; std::optional<std::uint64_t> seed; };
struct Starting { TestEntry entry; };
struct RunningLong { TestEntry entry; };
struct Finished { FinishedTest test; };
// The run was interrupted, and this is its last event: the tests the interruption stopped, each
// failed with `interrupted_note` and with what it printed, and the tests it never started.
struct Interrupted {
    std::vector<FinishedTest> stopped;
    std::vector<TestEntry> not_started;
};
// Selected tests that the run ends without running (it stopped at its first failure), in
// the order the run took them, with why.
struct NotRun {
    std::vector<TestEntry> tests;
    std::string_view reason;
};
}  // namespace event

inline constexpr std::string_view interrupted_note = "interrupted: the run was stopped before this test finished";
inline constexpr std::string_view not_started_note = "not started: the run was interrupted";
inline constexpr std::string_view fail_fast_note = "not run: the run stopped at its first failure (fail-fast)";

using RunEvent = std::variant<event::RemovedCount, event::SelectedCount, event::Starting,
                              event::RunningLong, event::Finished, event::NotRun, event::Interrupted>;

}  // namespace runner
