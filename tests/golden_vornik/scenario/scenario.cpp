#include "scenario/scenario.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "platform/os_thread.hpp"
#include "runner/console/terminal.hpp"
#include "runner/current_body.hpp"
#include "runner/failure_hook.hpp"
#include "scenario/blessing.hpp"
#include "scenario/checks.hpp"
#include "scenario/golden_files.hpp"
#include "scenario/stream_match.hpp"
#include "tool/tool_location.hpp"
#include "tool/transcript.hpp"

namespace golden {
namespace {

std::optional<StreamCut> cut_of(std::string_view stream, const ByteBuffer& bytes) {
    if (!bytes.cut()) return std::nullopt;
    return StreamCut{stream, bytes.size(), bytes.total()};
}

std::string joined_words(std::initializer_list<std::string_view> args) {
    std::string words;
    for (const std::string_view arg : args) {
        if (!words.empty()) words += ' ';
        words += arg;
    }
    return words;
}

// The registered name without "golden_"; a name without it is taken whole.
std::string golden_name_of(std::string_view test) {
    constexpr std::string_view prefix = "golden_";
    if (test.starts_with(prefix)) test.remove_prefix(prefix.size());
    return std::string{test};
}

}  // namespace

IoResult<RunOutcome> run_recorded(ToolCommand& command, bool shown) {
    bool not_started = false;
    IoResult<RunOutcome> ran = command.run(not_started);
    if (!ran) return not_started ? record_start_failure(command.invocation(), ran.error(), shown) : ran.error();
    const RunOutcome& outcome = *ran;
    // One line on standard error, whatever the test's result: a tool that leaks a process into
    // every caller's pipes costs each of them the grace, and its maintainer should hear of it.
    if (outcome.stopped == StoppedBy::held_output) {
        (void)runner::write_stderr(held_output_line(runner::current_test_name(), command.invocation(), outcome.started,
                                                    outcome.holders_stopped, outcome.held_outside));
    }
    if (outcome.read_failure) {
        // What was read before the failure is all there is to go on: shown whatever the switches.
        record_read_failure(command.invocation(), outcome.started, outcome, *outcome.read_failure);
    } else {
        record_run(command.invocation(), outcome.started, outcome, shown);
    }
    return settled(std::move(*ran));
}

SandboxHome made_home(HomeResult made) {
    if (const HomeError* failed = std::get_if<HomeError>(&made)) fail_unwrap(failed->error.debug(), failed->step);
    return std::move(std::get<SandboxHome>(made));
}

Scenario::Scenario()
    : settings_(body_settings()), name_(golden_name_of(runner::current_test_name())),
      home_(made_home(sandbox_home())) {}

namespace {

// A run that did not finish or start, in a few words: "list did not finish within 1 s (GOLDEN_TOOL_TIMEOUT)".
Reason start_reason(const std::string& words, const runner::IoError& error) {
    if (error.kind() == runner::ErrorKind::TimedOut) return {words + " " + error.display() + " (GOLDEN_TOOL_TIMEOUT)"};
    return {"could not run " + words + ": " + error.display()};
}

}  // namespace

RunOutcome Scenario::run_tool(std::initializer_list<std::string_view> args, std::string_view step,
                              runner::SourceLocation where) const {
    IoResult<RunOutcome> ran = try_tool(args);
    if (!ran) fail_start(step, ran.error(), start_reason(joined_words(args), ran.error()), where);
    return std::move(*ran);
}

IoResult<RunOutcome> Scenario::try_tool(std::initializer_list<std::string_view> args) const {
    ToolCommand command = tool_command(home_, settings_.tool);
    for (const std::string_view arg : args) command.add_arg(arg);
    IoResult<RunOutcome> ran = run_recorded(command, settings_.transcript);
    if (ran) ran->words = joined_words(args);
    return ran;
}

RunOutcome Scenario::run_delivery(std::string_view message_word, std::string_view to_and_from, std::string_view step,
                                  runner::SourceLocation where) const {
    // "bash -c" with `echo MESSAGE | TOOL deliver TO FROM`, naming the same tool as the direct runs.
    const runner::NativeText tool = native_slash_path(settings_.tool.program);
    const runner::NativeText line = runner::native_text("echo " + std::string{message_word} + " | ") + shell_quoted(tool) +
                                    runner::native_text(" deliver " + std::string{to_and_from});
    ToolCommand command = program_command(home_, "bash", settings_.tool);
    command.add_arg("-c").add_native_arg(line);
    const std::string words = "deliver " + std::string{to_and_from};
    IoResult<RunOutcome> ran = run_recorded(command, settings_.transcript);
    if (!ran) fail_start(step, ran.error(), start_reason(words, ran.error()), where);
    ran->words = words;
    return std::move(*ran);
}

std::string Scenario::run_words(const RunOutcome& outcome) const {
    return outcome.words.empty() ? name_ : outcome.words;
}

void Scenario::check_exit_code(const RunOutcome& outcome, runner::SourceLocation where) const {
    // The tool has run before its golden file is read, so a missing file shows after the run.
    const std::int32_t actual = outcome.exit_code();
    if (settings_.bless && blessable(outcome)) {
        bless_exit_code(name_, actual, where);
        return;
    }
    const GoldenFile file = golden_file_of(name_, ".exitcode");
    const std::int32_t expected = read_golden_exit_code(file.path, where);
    check_eq(actual, expected, "exit code mismatch for " + name_,
             Reason{"exit code of " + run_words(outcome) + ": " + std::to_string(actual) + ", expected " +
                        std::to_string(expected) + " (" + file.shown + ")",
                    "left: the tool's exit code, right: the golden file's (" + file.shown + ")"},
             where);
}

void Scenario::check_stdout(const RunOutcome& outcome, runner::SourceLocation where) const {
    const ByteBuffer& actual = outcome.stdout_bytes;
    // The first bytes of a longer output are no expectation to keep, nor is what leftovers
    // happened to write before they were stopped: both are compared as without blessing.
    const std::string_view refused = settings_.bless ? stdout_refusal(outcome) : std::string_view{};
    if (settings_.bless && blessable(outcome) && !actual.cut() && refused.empty()) {
        bless_stdout(name_, actual.view(), where);
        return;
    }
    const GoldenFile file = golden_file_of(name_, ".stdout");
    const std::string expected = read_golden_stdout(file.path, where);
    record_stdout_diff(name_, expected, actual.view(), actual.total(), settings_.diff, settings_.transcript);
    check_eq(Bytes{actual.view(), actual.left_out()}, Bytes{expected}, cut_of("stdout", actual), refused,
             Reason{"stdout of " + run_words(outcome) + " does not match " + file.shown,
                    "left: the tool's stdout, right: the golden file's (" + file.shown + ")"},
             where);
    // Even where the bytes agree, what leftovers held open is no expectation: blessing was asked
    // and did not happen.
    if (!refused.empty()) runner::raise_failure(std::string{refused}, where);
}

void Scenario::check_stderr_contains(const RunOutcome& outcome, std::string_view marker,
                                     runner::SourceLocation where) const {
    check_stderr_contains(outcome, marker, "should contain '" + std::string{marker} + "'", where);
}

void Scenario::check_stderr_contains(const RunOutcome& outcome, std::string_view marker, std::string_view expectation,
                                     runner::SourceLocation where) const {
    check_contains(outcome.stderr_text(), marker, name_ + " stderr " + std::string{expectation} + ", got: {}",
                   cut_of("stderr", outcome.stderr_bytes),
                   Reason{"stderr of " + run_words(outcome) + " " + std::string{expectation}, "got: the tool's stderr"}, where);
}

void Scenario::check_stdout_matches(const RunOutcome& outcome, runner::SourceLocation where) const {
    check_stream_matches({name_, "stdout", ".stdout", outcome.stdout_bytes, settings_.bless && blessable(outcome),
                          outcome.stopped == StoppedBy::held_output, settings_.diff, settings_.tool.limits.time_limit},
                         Placeholders::of_run(home_.path(), settings_.paths, own_placeholders_), where);
}

void Scenario::check_stderr_matches(const RunOutcome& outcome, runner::SourceLocation where) const {
    check_stream_matches({name_, "stderr", ".stderr", outcome.stderr_bytes, settings_.bless && blessable(outcome),
                          outcome.stopped == StoppedBy::held_output, settings_.diff, settings_.tool.limits.time_limit},
                         Placeholders::of_run(home_.path(), settings_.paths, own_placeholders_), where);
}

void Scenario::add_placeholder(std::string_view name, std::string_view pattern, runner::SourceLocation where) {
    auto made = Placeholders::of_run({}, RunPaths{}, own_placeholders_).own_placeholder(name, pattern);
    if (auto* error = std::get_if<std::string>(&made)) runner::raise_failure(std::move(*error), where);
    own_placeholders_.push_back(std::move(std::get<OwnPlaceholder>(made)));
}

}  // namespace golden
