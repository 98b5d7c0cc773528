// Drives a report through a run or a listing: picks the writer, keeps the log file and the
// run's counters, and turns each event into writer calls.
#pragma once

#include <chrono>
#include <functional>
#include <span>

#include "platform/io_error.hpp"
#include "runner/console/console_out.hpp"
#include "runner/registry_entry.hpp"
#include "runner/report/report_writer.hpp"
#include "runner/run_events.hpp"
#include "runner/run_options.hpp"

namespace runner {

// What produces a run's events; `execute_tests` in the real runner.
using EventSource = std::function<IoStatus(const RunOptions&, std::span<const TestEntry>,
                                           const std::function<IoStatus(RunEvent&&)>&)>;
// A monotonic clock reading; the run's time is the difference of two readings.
using RunClock = std::function<std::chrono::nanoseconds()>;

// The "auto" rule reads the terminal only when it matters: with capture on and no choice made.
bool should_colour(const RunOptions& options, const std::function<bool()>& stdout_terminal);

// Runs the selected tests and reports them on standard output. Returns whether every test
// passed, or the first I/O error of the report or log file, after which nothing more is
// written; the caller prints that error and ends with FAILURE_STATUS.
IoResult<bool> run_with_report(const RunOptions& options, std::span<const TestEntry> registry);
// The same over a given console, event source and clock. `concurrent` comes from
// `test_threads`, else from `worker_count()`; the colour rule may ask `stdout_is_terminal()`.
IoResult<bool> run_with_report(const RunOptions& options, std::span<const TestEntry> registry, ConsoleOut& out,
                               const EventSource& events, const RunClock& clock);

// Lists the selected tests in registry order on standard output.
IoStatus list_with_report(const RunOptions& options, std::span<const TestEntry> registry);
IoStatus list_with_report(const RunOptions& options, std::span<const TestEntry> registry, ConsoleOut& out);

}  // namespace runner
