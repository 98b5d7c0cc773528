// Running a case file (case_file.hpp) as a test: its steps in order, in one fresh sandbox home,
// each a command line run by "bash -c" as the delivery scenarios' pipelines are, checked against
// what the step says; with GOLDEN_BLESS, the file is rewritten where the run differs
// (case_blessing.hpp).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/environment.hpp"
#include "scenario/suite_settings.hpp"

namespace golden {

// One case file as the suite knows it.
struct CaseSource {
    std::string test_name;       // "golden_STEM"
    std::filesystem::path file;  // where it is read from
    std::string shown;           // "tests/cases/STEM.case.md", as failures name it
    // False for a file whose name is not UTF-8: its test fails, asking for a rename, since no
    // command line could name it (test_name and shown give each stray byte as \xNN).
    bool name_is_utf8 = true;
};

// Runs the case with the suite's `settings`; a failure raises at the case file's line ("panicked at tests/cases/x.case.md:7:1").
// The file is read and parsed anew, so an edit needs no rebuild; a file that is no case fails
// with "FILE:LINE:COLUMN: what was expected".
void run_case(const CaseSource& source, const SuiteSettings& settings);

// `command` with each `vornik` that stands as a command's first word (at the line's start or
// after |, ;, & or an opening parenthesis, outside quotes) replaced by `tool`, already quoted for
// the shell.
runner::NativeText with_tool(std::string_view command, const runner::NativeText& tool);

}  // namespace golden
