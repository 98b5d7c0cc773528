// The suite's settings, read from its environment in one place before the first test and
// handed down as one value: the tool and its limits to every command, the switches to blessing
// and the transcript. A new variable is read here (CONTRIBUTING.md, "A new environment variable").
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "scenario/placeholders.hpp"
#include "tool/line_diff.hpp"
#include "tool/tool_settings.hpp"

namespace golden {

struct SuiteSettings {
    ToolSettings tool;
    // GOLDEN_BLESS: comparisons with golden files write them instead (blessing.hpp).
    bool bless = false;
    // GOLDEN_TRANSCRIPT: every run's block is shown with the test's output (transcript.hpp).
    bool transcript = false;
    // TEST_UNDECLARED_OUTPUTS_DIR: where failing tests keep their transcripts (kept_transcript.hpp).
    std::optional<std::filesystem::path> outputs_dir;
    // How far the line diffs of whole outputs reach, in failure messages and in the transcript alike.
    DiffOptions diff;
    // The forms of the temporary folder, the working directory, the root and the tool, for the
    // path placeholders of every check.
    RunPaths paths;
};

// Reads VORNIK_BINARY, GOLDEN_TOOL_TIMEOUT, GOLDEN_OUTPUT_LIMIT, GOLDEN_BLESS (with CI and
// GOLDEN_BLESS_IN_CI), GOLDEN_TRANSCRIPT and TEST_UNDECLARED_OUTPUTS_DIR. A value that is not one raises a failure naming the
// variable and the value; read on the main thread, it ends the run before any test starts.
SuiteSettings read_suite_settings();

// Names the settings for the report files' properties: "tool" (the tool's path, absolute),
// "tool_time_limit" ("60 s", or "none"), "output_limit" (bytes per stream), and "suite_version".
void report_suite_properties(const SuiteSettings& settings, std::string_view suite_version);

// The settings of the test body the calling thread runs. Each scenario's body is handed the
// suite's settings through its registry row and opens this scope around the scenario, so that a
// scenario's `Scenario` finds them without an argument.
class BodySettings {
public:
    explicit BodySettings(const SuiteSettings& settings);
    ~BodySettings();
    BodySettings(const BodySettings&) = delete;
    BodySettings& operator=(const BodySettings&) = delete;

private:
    const SuiteSettings* previous_;
};

// The settings of the innermost `BodySettings` on the calling thread; outside any, a failure is
// raised (a `Scenario` belongs in a scenario's body).
const SuiteSettings& body_settings();

}  // namespace golden
