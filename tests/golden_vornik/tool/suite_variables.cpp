/*
 * Holds one constant table describing the environment variables of the suite and answers questions
 * from it. Both value readers hand that table and the wanted name to the runner's settings
 * functions, so parsing and lookup rules stay there, not here. The list of known names joins the
 * runner's own table with this one. Nothing here changes after compilation, so no call order
 * matters.
 */
#include "tool/suite_variables.hpp"

#include <array>

namespace golden {
namespace {

using runner::Setting;

// Each row gives name, kind, default, reader and description, all as text. The default of
// GOLDEN_OUTPUT_LIMIT, 67108864 (64 * 1024 * 1024 bytes), stands in its row twice, so a change
// must touch both.
constexpr std::array suite_rows{
    Setting{"VORNIK_BINARY", "path", "target/debug/vornik under the project",
            "ToolSettings::program (tool_location.cpp)", "the tool every run starts, taken exactly as set"},
    Setting{"GOLDEN_TOOL_TIMEOUT", "seconds", "0", "RunLimits::time_limit (tool_timeout.cpp)",
            "seconds each run of the tool may take (`2.5`); unset, empty or `0`: no limit"},
    Setting{"GOLDEN_OUTPUT_LIMIT", "number", "67108864", "RunLimits::output_bound (output_limit.cpp)",
            "bytes a run keeps of each output stream; default 67108864"},
    Setting{"GOLDEN_TRANSCRIPT", "on/off", "off", "SuiteSettings::transcript (suite_settings.cpp)",
            "on/off: failing tests show every tool run they made"},
    Setting{"GOLDEN_BLESS", "on/off", "off", "SuiteSettings::bless (blessing.cpp)",
            "on/off: comparisons write the golden files instead"},
    Setting{"GOLDEN_BLESS_IN_CI", "on/off", "off", "SuiteSettings::bless (blessing.cpp)",
            "on/off: blessing allowed where `CI` says this is a CI job"},
    Setting{"CI", "text", "", "SuiteSettings::bless (blessing.cpp)",
            "a CI job, unless empty or an off word (`0`, `false`, `no`, `off`)"},
    Setting{"TEST_UNDECLARED_OUTPUTS_DIR", "path", "", "SuiteSettings::outputs_dir (kept_transcript.cpp)",
            "failing tests' transcripts kept there as files"},
    // Read by the temporary-directory lookup of the process layer, the system's convention.
    Setting{"TMPDIR", "system", "/tmp", "the homes' parent (process/file_system_posix.cpp, temp_dir)",
            "where the homes go (`TMPDIR`, else `TEST_TMPDIR`, else `/tmp`)"},
    Setting{"TEST_TMPDIR", "path", "", "the homes' parent (process/file_system_*.cpp, temp_dir)",
            "where the homes go where `TMPDIR` is unset"},
};

}  // namespace

runner::SettingsTable suite_variables() { return suite_rows; }

std::optional<std::string> suite_setting(const char* name, const runner::EnvLookup& env) {
    return runner::read_setting(suite_rows, name, env);
}

// Takes no lookup, so a substitute environment given to `suite_setting` has no effect on what this
// returns.
std::optional<runner::NativeText> suite_native_setting(const char* name) {
    return runner::read_native_setting(suite_rows, name);
}

// Runner names come first, then the suite's in row order; a name in both tables would appear
// twice, since nothing here removes duplicates.
std::vector<std::string_view> known_variable_names() {
    std::vector<std::string_view> names = runner::setting_names(runner::runner_settings());
    // The views pushed here stay valid after the return because the table has static storage.
    for (const Setting& row : suite_rows) names.push_back(row.name);
    return names;
}

}  // namespace golden
