// The runner's entry: reads the process's command line, then lists or runs the tests.
#pragma once

#include <span>

#include "test_entry.hpp"

namespace runner {

// Returns only when the run succeeded (or only help or a listing was asked for); otherwise
// ends the process with FAILURE_STATUS.
void test_main(std::span<const TestEntry> registry);

}  // namespace runner
