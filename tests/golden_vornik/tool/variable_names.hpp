// Variables that look meant for the suite but are none it reads: a misspelt GOLDEN_BLESS or
// VORNIK_BINARY would otherwise be ignored without a word (and bless the stand-in's behaviour).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace golden {

// The names no warning is given for: every variable of the runner's and the suite's tables
// (suite_variables.hpp), and the GOLDEN_ names that are no setting: the build's options, which
// scripts may export, the project's own tests' seed and the mark of a run's processes.
std::vector<std::string_view> names_not_to_warn_of();

// The name among `known` nearest to `name` by edit distance (case ignored), the first of equals.
std::string_view nearest_name(std::string_view name, std::span<const std::string_view> known);

// One line for each of `set` that starts with GOLDEN_ and is not in `known`, or is within two
// edits of VORNIK_BINARY without being it: "unknown variable GOLDEN_BLES is set; did you mean
// GOLDEN_BLESS?". None when nothing is amiss.
std::vector<std::string> unknown_variable_lines(std::span<const std::string> set, std::span<const std::string_view> known);

// The names set in this process's environment (the platform's part).
std::vector<std::string> environment_names();

// Writes `unknown_variable_lines` for this environment on standard error.
void warn_unknown_variables(std::span<const std::string_view> known);

}  // namespace golden
