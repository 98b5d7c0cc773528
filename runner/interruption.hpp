// Interruptions of a run: Ctrl-C, a termination request, the terminal or console closing.
// The run starts nothing more, stops its running tests (their processes end and their homes
// go), names them in one line on standard error, and ends as the platform's convention says.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runner/run_stop.hpp"

namespace runner {

// What an interruption stops: the run, and the run's own last step.
struct Interruptible {
    std::shared_ptr<RunStop> run;
    std::function<void()> after_run;
};

// Installs the handling of `run`'s interruptions; once, on the main thread, before any other
// thread starts. `after_run`, the run's own last step, is done by an interruption too, once the
// report has closed. The handling's view of the run is the one thing of a run never freed: a
// signal may come at any moment until the process has ended, also after the run.
void handle_interruptions(RunStop& run, std::function<void()> after_run = {});

// The line written when the run was interrupted with `stopped` running.
std::string interruption_line(const std::vector<std::string>& stopped);

// Stops the run, lets its report close and writes the line: the common part of every platform's
// handling.
void stop_after_interruption(const Interruptible& interrupted);

// The platform's part of `handle_interruptions`; `interrupted` lives until the process ends.
void watch_interruptions(const Interruptible& interrupted);

}  // namespace runner
