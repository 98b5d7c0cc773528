// The runner's entry: reads the process's command line, then lists or runs the tests.
#pragma once

#include <functional>
#include <span>

#include "test_entry.hpp"

namespace runner {

// Returns only when the run succeeded (or only help or a listing was asked for); otherwise
// ends the process with FAILURE_STATUS. `before_run` is called on the main thread when tests
// are about to run, before any starts; a failure it raises ends the process the same way.
// `after_run` is called on the main thread once tests have run and no test is left running,
// before the function returns or ends the process; not after an interruption, which ends the
// process by itself.
void test_main(std::span<const TestEntry> registry, const std::function<void()>& before_run = {},
               const std::function<void()>& after_run = {});

}  // namespace runner
