// What the suite's registry is built from: where each test's name stands in
// tests/golden_vornik.cpp, the row each scenario becomes, and the wrapper that turns a scenario
// into a runner test body that is handed the suite's settings.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "runner/registry_entry.hpp"
#include "scenario/golden_files.hpp"
#include "scenario/suite_settings.hpp"
#include "tool/kept_transcript.hpp"

namespace golden {

struct NamePosition {
    std::string_view name;
    std::size_t line;       // 1-based
    std::size_t start_col;  // 1-based column of the name's first character
    std::size_t end_col;    // just after its last character
};

// `test_positions`: one row per scenario, in byte-wise name order, read from the source when
// the build is configured.
#include "registry_positions.inc"

// `scenario_golden_files`: the golden files each scenario reads, in the same order, read from
// the scenarios' bodies when the build is configured.
#include "registry_golden_files.inc"

// The runner's row for the scenario whose name stands at `at`. Its context, the suite's settings,
// is given when the run's registry is made (`registry_with_cases`).
constexpr runner::TestEntry registry_row(const NamePosition& at, runner::ContextBody body) {
    // Fixed text with a backslash on every platform, not this machine's path to the file, so
    // listings and messages read the same wherever the suite runs.
    return {.name = at.name,
            .source_path = "tests\\golden_vornik.cpp",
            .start_line = at.line,
            .start_col = at.start_col,
            .end_line = at.line,
            .end_col = at.end_col,
            .kind = runner::TestKind::Integration,
            .context_body = body};
}

// A scenario as a runner test body, called with the suite's settings as its context: the
// scenario's `Scenario` reads them (`BodySettings`). It ends normally on success, and a failure
// is raised through it untouched.
template <void (*Scenario)()>
std::optional<std::string> run_body(const void* context) {
    const SuiteSettings& settings = *static_cast<const SuiteSettings*>(context);
    const BodySettings scope{settings};
    run_keeping_transcript(Scenario, settings.outputs_dir);
    return std::nullopt;
}

}  // namespace golden
