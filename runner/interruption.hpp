// Interruptions of a run: Ctrl-C, a termination request, the terminal or console closing.
// The run starts nothing more, stops its running tests (their processes end and their homes
// go), names them in one line on standard error, and ends as the platform's convention says.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace runner {

// Installs the handling; once, on the main thread, before any other thread starts, within the
// run's `RunStopScope`. `after_run`, the run's own last step, is done by an interruption too,
// once the report has closed.
void handle_interruptions(std::function<void()> after_run = {});

// The line written when the run was interrupted with `stopped` running.
std::string interruption_line(const std::vector<std::string>& stopped);

// Stops the run, lets its report close and writes the line: the common part of every platform's
// handling.
void stop_after_interruption();

// The platform's part of `handle_interruptions`.
void watch_interruptions();

}  // namespace runner
