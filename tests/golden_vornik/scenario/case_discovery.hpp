// The case files under the project root's tests/cases, found when the suite starts: each becomes
// a test named golden_STEM beside the scenarios, so that a new or edited case needs no rebuild.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/registry_entry.hpp"
#include "scenario/case_run.hpp"
#include "scenario/suite_settings.hpp"

namespace golden {

// One found case: what its test runs, and what its listing names.
struct FoundCase {
    CaseSource source;
    std::string listed_path;  // "tests\\cases\\STEM.case.md", the scenarios' fixed form
    // Its first and last step's lines; for a file that is no case, where that shows.
    std::size_t first_line = 1;
    std::size_t first_column = 1;
    std::size_t last_line = 1;
};

// The case files in `dir` (NAME.case.md, not in subfolders), in byte-wise order of their names;
// none when `dir` is missing or cannot be read.
std::deque<FoundCase> find_cases(const std::filesystem::path& dir);

// What a case's row hands its body: the case, and the suite's settings.
struct CaseContext {
    const FoundCase* found;
    const SuiteSettings* settings;
};

// The registry of a run: `scenarios` and one row per case, all in byte-wise name order; every
// row's body is handed `settings` (a scenario's as its context, a case's within its
// `CaseContext`). The rows point into `cases` and `settings`, which must outlive the run, and
// into `case_contexts`, whose elements stay where they are when the registry is moved. A case
// whose test name is a scenario's is an error, returned as its text.
struct SuiteRegistry {
    std::vector<runner::TestEntry> entries;
    std::deque<CaseContext> case_contexts;
    std::optional<std::string> error;
};
SuiteRegistry registry_with_cases(std::span<const runner::TestEntry> scenarios, const std::deque<FoundCase>& cases,
                                  const SuiteSettings& settings);

// The entries of `dir` that are not case files, in byte-wise order.
std::vector<std::string> unused_case_files(const std::filesystem::path& dir);

// At the end of a run that selected every test: "unused file in the cases folder:
// tests/cases/FILE (not NAME.case.md, so no test reads it)" on standard error for each.
void report_unused_case_files();

// A file's name as its test and failures give it: each byte that belongs to no UTF-8 character
// as \xNN (upper-case hex), everything else as it is. CTest's registration of the cases
// (cmake/golden_case_tests.cmake.in) writes the same, so that it runs the test of such a file.
std::string escaped_name(std::string_view bytes);

// project_root joined with "tests/cases".
std::filesystem::path cases_dir();

}  // namespace golden
