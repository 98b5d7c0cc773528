// Interruptions of a run: Ctrl-C, a termination request, the terminal or console closing.
// The run starts nothing more, stops its running tests (their processes end and their homes
// go), names them in one line on standard error, and ends as the platform's convention says.
#pragma once

#include <string>
#include <vector>

namespace runner {

// Installs the handling; once, on the main thread, before any other thread starts.
void handle_interruptions();

// The line written when the run was interrupted with `stopped` running.
std::string interruption_line(const std::vector<std::string>& stopped);

// Stops the run, lets its report close and writes the line: the common part of every platform's
// handling.
void stop_after_interruption();

}  // namespace runner
