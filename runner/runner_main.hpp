// The runner's entry: reads the process's command line, then lists or runs the tests.
#pragma once

#include <functional>
#include <span>

#include "runner/registry_entry.hpp"

namespace runner {

// What a finished run covered, for the suite's last words.
struct RunScope {
    bool every_test = false;  // no filter or skip left a registered test out
};

// Returns only when the run succeeded (or only help or a listing was asked for); otherwise
// ends the process with FAILURE_STATUS. `before_run` is called on the main thread when tests
// are about to run, before any starts; a failure it raises ends the process the same way.
// `after_run` is called on the main thread once tests have run and no test is left running,
// before the function returns or ends the process; also after an interruption, once the report
// has closed.
void test_main(std::span<const TestEntry> registry, const std::function<void()>& before_run = {},
               const std::function<void(const RunScope&)>& after_run = {});

}  // namespace runner
