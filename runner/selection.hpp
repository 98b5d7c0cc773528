// Which registry entries a run or a listing covers.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runner/registry_entry.hpp"
#include "runner/run_options.hpp"

namespace runner {

// The selected entries in registry order, with their `ignore` flags adjusted.
std::vector<TestEntry> select_tests(const RunOptions& options, std::span<const TestEntry> registry);

// When the filters, `--exact` or `--skip` leave no entry of a registry that has some: the line
// (ending in a line break) that says which of them matched nothing. None otherwise.
std::optional<std::string> nothing_selected(const RunOptions& options, std::span<const TestEntry> registry);

}  // namespace runner
