/*
 * Runs the tool in the scenario's own home directory and holds the result against the golden files
 * that share its name. The run methods start a process and hand back its outcome, which the test
 * then passes to the checks. The caller's location travels along, so a failed start or check
 * points at the test.
 */
#include "scenario.hpp"

#include <cstdint>
#include <utility>

#include "checks.hpp"
#include "golden_files.hpp"
#include "transcript.hpp"

namespace golden {
namespace {

// `text` as one word for the shell, whatever it holds.
std::string shell_quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char ch : text) {
        if (ch == '\'') {
            // A single quote cannot stand inside single quotes, so the word is closed, an escaped
            // quote added and the word reopened: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += ch;
        }
    }
    quoted += '\'';
    return quoted;
}

}  // namespace

Scenario::Scenario(std::string_view golden_name) : name_(golden_name), home_(sandbox_home()) {}

RunOutcome Scenario::run_tool(std::initializer_list<std::string_view> args, std::string_view step,
                              runner::SourceLocation where) const {
    ToolCommand command = tool_command(home_);
    for (const std::string_view arg : args) command.add_arg(std::string{arg});
    return started(command.run_captured(), step, where);
}

RunOutcome Scenario::run_delivery(std::string_view message_word, std::string_view to_and_from, std::string_view step,
                                  runner::SourceLocation where) const {
    const std::string tool = slash_path(tool_location());
    std::string line = "echo ";
    line += message_word;
    line += " | " + shell_quoted(tool) + " deliver ";
    // Unlike the tool's path, this and `message_word` go in unquoted: the shell splits and expands
    // them, so quoting is up to the caller.
    line += to_and_from;
    ToolCommand command = program_command(home_, "bash");
    // Both home variables name the sandbox, so a lookup through either stays inside it.
    command.add_arg("-c")
        .add_arg(std::move(line))
        .set_env("HOME", home_.path())
        .set_env("USERPROFILE", home_.path())
        .set_env("NQR_HOME", home_.path() / ".nqr")
        .set_env("VORNIK", tool)
        .set_env("LIVE", tool + " live");
    return started(command.run_captured(), step, where);
}

void Scenario::check_exit_code(const RunOutcome& outcome, runner::SourceLocation where) const {
    // The tool has run before its golden file is read, so a missing file shows after the run.
    const std::int32_t actual = outcome.exit_code();
    check_eq(actual, golden_exit_code(name_), "exit code mismatch for " + name_, where);
}

void Scenario::check_stdout(const RunOutcome& outcome, runner::SourceLocation where) const {
    const std::string expected = golden_stdout(name_);
    // Recorded before the comparison, because a mismatch raises and nothing after it would run.
    record_stdout_diff(name_, expected, outcome.stdout_bytes.view());
    check_eq(Bytes{outcome.stdout_bytes.view()}, Bytes{expected}, where);
}

void Scenario::check_stderr_contains(std::string_view errors, std::string_view marker,
                                     runner::SourceLocation where) const {
    check_stderr_contains(errors, marker, "should contain '" + std::string{marker} + "'", where);
}

void Scenario::check_stderr_contains(std::string_view errors, std::string_view marker, std::string_view expectation,
                                     runner::SourceLocation where) const {
    // `check_contains` fills the first "{}" it finds, so neither the name nor the expectation may
    // hold one.
    check_contains(errors, marker, name_ + " stderr " + std::string{expectation} + ", got: {}", where);
}

}  // namespace golden
