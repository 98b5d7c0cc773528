/*
 * Gathers the tool's path and limits from the environment and, as a separate step, refuses a tool
 * that is the running suite's own file.
 */
#include "tool/tool_settings.hpp"

#include <optional>
#include <system_error>

#include "platform/environment.hpp"
#include "platform/own_program.hpp"
#include "runner/failure_hook.hpp"
#include "runner/settings_table.hpp"
#include "tool/tool_search.hpp"

namespace golden {

void refuse_the_suite_itself(const std::filesystem::path& program) {
    const std::optional<std::filesystem::path> suite = runner::own_program();
    // A bare name needs the PATH lookup first; equivalent would take it relative to the working
    // directory.
    const std::optional<std::filesystem::path> tool = found_on_path(program);
    if (!suite || !tool) return;
    std::error_code unknown;
    // Compares files, not spellings, so a link to the suite counts too; a failed comparison raises
    // nothing.
    if (!std::filesystem::equivalent(*tool, *suite, unknown) || unknown) return;
    runner::raise_failure(runner::setting_refusal("VORNIK_BINARY", runner::path_utf8(program),
                                                  "the tool under test, not this suite itself"));
}

ToolSettings read_tool_settings() {
    ToolSettings settings;
    settings.program = read_tool_path();
    settings.limits.time_limit = read_tool_timeout();
    settings.limits.output_bound = read_output_limit();
    return settings;
}

}  // namespace golden
