// Which registry entries a run or a listing covers.
#pragma once

#include <span>
#include <vector>

#include "run_options.hpp"
#include "test_entry.hpp"

namespace runner {

// The selected entries in registry order, with their `ignore` flags adjusted.
std::vector<TestEntry> select_tests(const RunOptions& options, std::span<const TestEntry> registry);

}  // namespace runner
