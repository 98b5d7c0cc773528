/*
 * Gathers the suite's switches into one `SuiteSettings`, lends it to the scenario body running on
 * a thread, and copies some of its values into the report. The loan is a per-thread pointer that
 * `BodySettings` sets and puts back and `body_settings` reads, so the settings object must outlive
 * each scope that lends it.
 */
#include "scenario/suite_settings.hpp"

#include <string>
#include <system_error>

#include "platform/environment.hpp"
#include "runner/failure_hook.hpp"
#include "runner/report/report_properties.hpp"
#include "scenario/blessing.hpp"
#include "tool/env_switch.hpp"
#include "tool/kept_transcript.hpp"

namespace golden {
namespace {

// Each thread's own: a body's settings are seen only by the thread that runs it.
thread_local const SuiteSettings* current_settings = nullptr;

}  // namespace

SuiteSettings read_suite_settings() {
    SuiteSettings settings;
    settings.tool = read_tool_settings();
    settings.bless = read_blessing();
    settings.transcript = read_switch("GOLDEN_TRANSCRIPT");
    settings.outputs_dir = read_outputs_dir();
    // Derived from the tool's program, so `settings.tool` has to be filled in first.
    settings.paths = RunPaths::of(settings.tool.program);
    return settings;
}

// The old pointer is saved before the body overwrites it, which lets scopes nest.
BodySettings::BodySettings(const SuiteSettings& settings) : previous_(current_settings) {
    current_settings = &settings;
}

// Also runs when a failure is raised through the body; the outermost scope puts back null.
BodySettings::~BodySettings() { current_settings = previous_; }

// A thread started inside a body has its own null pointer, so calling this there raises the
// failure.
const SuiteSettings& body_settings() {
    if (current_settings == nullptr) {
        runner::raise_failure("a Scenario is made only in a scenario's body, which the suite's registry runs");
    }
    return *current_settings;
}

}  // namespace golden

namespace golden {

void report_suite_properties(const SuiteSettings& settings, std::string_view suite_version) {
    std::error_code unknown;
    // The overload with an error code does not throw for a path that cannot be resolved; the
    // program is then reported as it was given.
    const std::filesystem::path absolute = std::filesystem::absolute(settings.tool.program, unknown);
    runner::set_report_property("tool", runner::path_utf8(unknown ? settings.tool.program : absolute));
    const std::optional<ToolTimeout>& limit = settings.tool.limits.time_limit;
    runner::set_report_property("tool_time_limit", limit ? limit->seconds + " s" : std::string("none"));
    runner::set_report_property("output_limit", std::to_string(settings.tool.limits.output_bound));
    runner::set_report_property("suite_version", suite_version);
}

}  // namespace golden
