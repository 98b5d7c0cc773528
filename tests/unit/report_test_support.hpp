// Helpers shared by the report tests: a console that records what reaches it, with colour
// calls shown as visible markers, and builders for entries, results and scripted runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/console/console_out.hpp"
#include "runner/execution.hpp"
#include "runner/registry_entry.hpp"
#include "runner/run_driver.hpp"

namespace report_test {

using namespace std::chrono_literals;
using runner::ConsoleKind;
using runner::IoError;
using runner::IoResult;
using runner::IoStatus;
using runner::TestEntry;
using Verdict = runner::TestVerdict::Kind;

// Records bytes; "<green>ok</>" shows a coloured word. Can be told to fail from the n-th call
// on, and then counts every call it still receives.
class FakeConsole final : public runner::ConsoleOut {
public:
    explicit FakeConsole(ConsoleKind kind = ConsoleKind::EscapeTerminal) : kind_(kind) {}

    ConsoleKind kind() const override { return kind_; }

    IoStatus write(std::string_view bytes) override {
        if (auto failure = call()) return *failure;
        text += bytes;
        ++unflushed_writes_;
        most_unflushed_writes = std::max(most_unflushed_writes, unflushed_writes_);
        return {};
    }
    IoStatus flush() override {
        if (auto failure = call()) return *failure;
        unflushed_writes_ = 0;
        return {};
    }
    IoResult<bool> set_foreground(runner::Colour colour) override {
        if (auto failure = call()) return *failure;
        text += colour == runner::red     ? "<red>"
                : colour == runner::green ? "<green>"
                : colour == runner::yellow ? "<yellow>"
                                           : "<?>";
        return true;
    }
    IoStatus reset_colour() override {
        if (auto failure = call()) return *failure;
        text += "</>";
        return {};
    }

    // Every call from the `calls`-th one (counting from 0) fails with a broken pipe.
    void fail_from_call(std::size_t calls) { fail_from_ = calls; }
    bool all_flushed() const { return unflushed_writes_ == 0; }

    std::string text;
    std::size_t calls_after_failure = 0;
    std::size_t most_unflushed_writes = 0;  // 1 when every write is flushed before the next

private:
    std::optional<IoError> call() {
        if (calls_++ < fail_from_) return std::nullopt;
        if (calls_ > fail_from_ + 1) ++calls_after_failure;
        return IoError::os(32);
    }

    ConsoleKind kind_;
    std::size_t calls_ = 0;
    std::size_t fail_from_ = static_cast<std::size_t>(-1);
    std::size_t unflushed_writes_ = 0;
};

inline TestEntry entry(std::string_view name, runner::TestKind kind = runner::TestKind::Integration) {
    TestEntry made;
    made.name = name;
    made.kind = kind;
    made.source_path = "tests\\golden_vornik.cpp";
    made.start_col = 4;
    return made;
}

// A small registry of the report tests' own, in name order, with positions as a source gives
// them: the report formats are tested apart from whatever scenarios the suite holds.
inline std::vector<TestEntry> sample_tests() {
    std::vector<TestEntry> tests;
    std::size_t line = 12;
    for (const std::string_view name : {"alpha", "beta", "beta_two", "delta", "epsilon", "gamma"}) {
        TestEntry made = entry(name);
        made.start_line = line;
        made.end_line = line;
        made.end_col = made.start_col + name.size();
        tests.push_back(made);
        line += 15;
    }
    return tests;
}

inline runner::FinishedTest finished(const TestEntry& test, Verdict kind, std::string output = {},
                                     std::optional<std::chrono::nanoseconds> time = std::nullopt,
                                     std::string note = {}) {
    return runner::FinishedTest{0, test, runner::TestVerdict{kind, std::move(note)}, time, std::move(output)};
}

// An event source that replays `events`, stopping at the first error as the engine does.
inline runner::EventSource scripted(std::vector<runner::RunEvent> events) {
    return [events = std::move(events)](const runner::RunOptions&, std::span<const TestEntry>,
                                        const std::function<IoStatus(runner::RunEvent&&)>& on_event) {
        for (runner::RunEvent event : events) {
            if (auto status = on_event(std::move(event)); !status) return status;
        }
        return IoStatus{};
    };
}

// The events of a run in which `results` finish in the given order; every test starts first,
// as in a concurrent run.
inline std::vector<runner::RunEvent> run_events(std::size_t removed, const std::vector<runner::FinishedTest>& results,
                                                std::optional<std::uint64_t> seed = std::nullopt) {
    std::vector<runner::RunEvent> events{runner::event::RemovedCount{removed},
                                         runner::event::SelectedCount{results.size(), seed}};
    events.reserve(2 + 2 * results.size());
    using runner::event::Finished;
    using runner::event::Starting;
    for (const auto& result : results) events.emplace_back(std::in_place_type<Starting>, Starting{result.entry});
    for (const auto& result : results) events.emplace_back(std::in_place_type<Finished>, Finished{result});
    return events;
}

// A clock that reads 0 when the run starts and `elapsed` when it ends.
inline runner::RunClock stepping_clock(std::chrono::nanoseconds elapsed) {
    return [elapsed, calls = 0]() mutable { return calls++ == 0 ? std::chrono::nanoseconds{0} : elapsed; };
}

}  // namespace report_test
