#include "scenario/blessing.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/files.hpp"
#include "runner/capture.hpp"
#include "runner/console/terminal.hpp"
#include "runner/current_body.hpp"
#include "runner/failure_hook.hpp"
#include "scenario/golden_files.hpp"
#include "scenario/suite_scope.hpp"
#include "tool/env_switch.hpp"
#include "tool/suite_variables.hpp"
#include "tool/tool_search.hpp"

namespace golden {
namespace {

// The golden names are the tests' names, which the registry keeps unique: held to that, no two
// tests of a run ever write the same file.
void check_owner(const GoldenFile& file, runner::SourceLocation where) {
    const std::string owner = "golden_" + file.name;
    // The running test, on its own thread or on the main thread alike.
    const std::string& writer = runner::current_test_name();
    if (writer == owner) return;
    runner::raise_failure(writer + " may not write " + file.shown + ": it is the golden file of " + owner, where);
}

void write_golden(const GoldenFile& file, std::string_view bytes, runner::SourceLocation where) {
    if (runner::IoStatus written = runner::replace_file(runner::path_utf8(file.path), bytes); !written) {
        runner::raise_failure("Failed to write " + runner::utf8_lossy(runner::path_utf8(file.path)) + ": " +
                                  written.error().display(),
                              where);
    }
    if (BlessedFiles* const blessed = SuitePart<BlessedFiles>::current()) blessed->golden.fetch_add(1);
    runner::print_out("updated " + file.shown + "\n");
}

}  // namespace

std::optional<std::string> ci_value() {
    std::optional<std::string> value = suite_setting("CI", runner::env_var_os);
    // Any word but an off word says CI: systems set it to true, 1 or their own name.
    if (!value || runner::parse_switch(*value) == false) return std::nullopt;
    return value;
}

bool read_blessing() {
    const bool asked = read_switch("GOLDEN_BLESS");
    const bool asked_in_ci = read_switch("GOLDEN_BLESS_IN_CI");
    const std::optional<std::string> ci = ci_value();
    // A job that inherited GOLDEN_BLESS would otherwise turn every regression into a new
    // expectation and pass.
    if (asked && ci && !asked_in_ci) {
        runner::raise_failure("GOLDEN_BLESS is on where CI is set (`" + runner::utf8_lossy(*ci) +
                              "`): a CI job compares with the golden files and never rewrites them. A job that "
                              "really means to bless sets GOLDEN_BLESS_IN_CI=1 as well.");
    }
    return asked;
}

bool blessable(const RunOutcome& outcome) {
    // Leftovers that held the output were stopped after the process had ended by itself.
    return outcome.status.code.has_value() &&
           (outcome.stopped == StoppedBy::none || outcome.stopped == StoppedBy::held_output);
}

std::string_view stdout_refusal(const RunOutcome& outcome) {
    if (outcome.stopped != StoppedBy::held_output) return {};
    return "stdout was not blessed: processes the run left behind held it open, so what it holds depends on when "
           "they were stopped";
}

void bless_exit_code(std::string_view golden_name, std::int32_t actual, runner::SourceLocation where) {
    const GoldenFile file = golden_file_of(golden_name, ".exitcode");
    check_owner(file, where);
    // Whatever the file cannot be read as (missing, a folder, not a number) it is rewritten.
    auto held = runner::files::read_file(file.path);
    if (held && exit_code_value(*held) == actual) return;
    write_golden(file, std::to_string(actual) + "\n", where);
}

void bless_stdout(std::string_view golden_name, std::string_view actual, runner::SourceLocation where) {
    bless_text(golden_file_of(golden_name, ".stdout"), actual, where);
}

void bless_text(const GoldenFile& file, std::string_view bytes, runner::SourceLocation where) {
    check_owner(file, where);
    auto held = runner::files::read_file(file.path);
    if (held && *held == bytes) return;
    write_golden(file, bytes, where);
}

std::size_t blessed_count() {
    const BlessedFiles* const blessed = SuitePart<BlessedFiles>::current();
    return blessed != nullptr ? blessed->golden.load() : 0;
}

std::string blessed_tool_line(const std::filesystem::path& tool) {
    const std::optional<std::filesystem::path> found = found_on_path(tool);
    std::error_code ignored;
    // A relative path as the one the suite started, from its working directory.
    const std::filesystem::path ran = std::filesystem::absolute(found ? *found : tool, ignored);
    return "blessed for the tool: " + runner::utf8_lossy(runner::path_utf8(ran.empty() ? tool : ran)) + "\n";
}

void report_blessed(const std::filesystem::path& tool, std::string_view more) {
    (void)runner::write_stderr("golden files updated: " + std::to_string(blessed_count()) + "\n" + std::string{more} +
                               blessed_tool_line(tool));
}

}  // namespace golden
