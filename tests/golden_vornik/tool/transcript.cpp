#include "tool/transcript.hpp"

#include <cstdint>
#include <optional>
#include <system_error>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "runner/capture.hpp"
#include "tool/kept_transcript.hpp"
#include "tool/line_diff.hpp"
#include "tool/tool_timeout.hpp"

namespace golden {
namespace {

// A relative program path as the absolute one the system started; a bare name (not found on
// the search path) and an empty path stay as they were given. Shown from its native form, as
// environment values are: what is not text shows escaped (\xNN, \u{d800}).
std::string shown_program(const std::filesystem::path& program) {
    if (program.empty() || !program.has_parent_path() || program.is_absolute()) {
        return runner::native_debug(program.native());
    }
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(program, ignored);
    return runner::native_debug((absolute.empty() ? program : absolute).native());
}

// The program as started and its arguments, each quoted.
std::string run_words(const Invocation& invocation, const std::filesystem::path& program) {
    std::string text = shown_program(program);
    for (const runner::NativeText& arg : invocation.args) text += ' ' + runner::native_debug(arg);
    return text;
}

// "=== tool run: PROGRAM ARGS..." and one line per environment override.
std::string command_lines(const Invocation& invocation, const std::filesystem::path& program) {
    std::string text = "=== tool run: " + run_words(invocation, program) + '\n';
    for (const auto& [name, value] : invocation.env) {
        text += "  env: " + name + '=' + runner::native_debug(value) + '\n';
    }
    return text;
}

// Shown with the test's failure when GOLDEN_TRANSCRIPT asks; kept for a build tool's outputs
// folder when that is set.
void append(std::string_view text, bool shown) {
    if (shown) runner::print_out(text);
    keep_transcript_text(text);
}

bool recording(bool shown) { return shown || keeping_transcript(); }

}  // namespace

std::string stream_text(std::string_view bytes, std::size_t limit) { return stream_text(bytes, bytes.size(), limit); }

std::string stream_text(std::string_view bytes, std::uint64_t total, std::size_t limit) {
    const std::size_t kept = runner::utf8_prefix(bytes, limit).size();
    const std::string decoded = runner::utf8_lossy(bytes.substr(0, kept));
    std::string text;
    // Escaped, a tool's control characters (escape sequences, carriage returns) cannot steer
    // the terminal or the CI log that shows the transcript.
    for (const std::string_view line : split_lines(decoded)) {
        text += "  | ";
        runner::append_control_escaped(text, line);
    }
    if (kept != 0 && bytes[kept - 1] != '\n') text += kept == total ? "\n  (no line break at the end)\n" : "\n";
    if (kept < total) text += left_out_line(total - kept);
    return text;
}

std::string stream_section(std::string_view name, const ByteBuffer& bytes, std::size_t limit) {
    std::string text = "  " + std::string{name} + ": ";
    if (bytes.empty()) return text + "empty\n";
    text += std::to_string(bytes.total()) + (bytes.total() == 1 ? " byte" : " bytes");
    if (bytes.cut()) text += ", only the first " + std::to_string(bytes.size()) + " kept";
    text += '\n';
    return text + stream_text(bytes.view(), bytes.total(), limit);
}

namespace {

// Who ended a run that the tool did not end by itself, after the status the system gave.
std::string stopped_text(StoppedBy stopped, bool held_outside, const std::optional<ToolTimeout>& limit) {
    if (held_outside && stopped == StoppedBy::held_output) {
        return "; its output stayed open after it ended, held by a process outside the run's job; the run stopped "
               "reading";
    }
    switch (stopped) {
        case StoppedBy::none: break;
        case StoppedBy::time_limit: {
            return "; stopped by the time limit after " + (limit ? limit->seconds : std::string{"?"}) + " s";
        }
        case StoppedBy::interruption: return "; stopped: the run was interrupted";
        case StoppedBy::held_output:
            return "; its output stayed open after it ended, held by processes it left behind, which were stopped";
    }
    return {};
}

}  // namespace

std::string run_block(const Invocation& invocation, const std::filesystem::path& started, const RunOutcome& outcome) {
    std::string text = command_lines(invocation, started);
    if (outcome.status.code) {
        text += "  ended: " + exit_code_text(*outcome.status.code);
    } else if (outcome.status.signal) {
        text += "  ended: signal " + std::to_string(*outcome.status.signal);
    } else if (outcome.status.system_status) {
        // "-1073741819 (0xC0000005)": the number as the exit code's text writes it.
        std::string status = exit_code_text(static_cast<std::int32_t>(*outcome.status.system_status));
        status.erase(0, std::string_view{"exit code "}.size());
        text += "  ended: without an exit code, by the system with status " + status;
    } else {
        text += "  ended: without an exit code";
    }
    text += stopped_text(outcome.stopped, outcome.held_outside, outcome.time_limit) + '\n';
    text += stream_section("stdout", outcome.stdout_bytes);
    text += stream_section("stderr", outcome.stderr_bytes);
    return text;
}

std::string start_failure_block(const Invocation& invocation, const runner::IoError& error) {
    return command_lines(invocation, invocation.program) + "  not started: " + error.debug() + '\n';
}

void record_run(const Invocation& invocation, const std::filesystem::path& started, const RunOutcome& outcome,
                bool shown) {
    if (recording(shown)) append(run_block(invocation, started, outcome), shown);
}

runner::IoError record_start_failure(const Invocation& invocation, runner::IoError error, bool shown) {
    if (recording(shown)) append(start_failure_block(invocation, error), shown);
    return error;
}

void record_read_failure(const Invocation& invocation, const std::filesystem::path& started,
                         const RunOutcome& outcome, const runner::IoError& reason) {
    // Shown whether or not transcripts are on: it is the failure's only account of the run.
    const std::string text = run_block(invocation, started, outcome) + "  reading failed: " + reason.display() + '\n';
    runner::print_out(text);
    keep_transcript_text(text);
}

std::string held_output_line(std::string_view test, const Invocation& invocation, const std::filesystem::path& started,
                             bool stopped, bool held_outside) {
    if (held_outside) {
        return std::string{test} + ": " + run_words(invocation, started) +
               " ended, but a process outside the run's job holds its output; the run stopped reading\n";
    }
    return std::string{test} + ": " + run_words(invocation, started) +
           " ended, but processes it left behind held its output open; " +
           (stopped ? "they were stopped\n" : "they were out of reach, and its output was read no further\n");
}

void record_stdout_diff(std::string_view golden_name, std::string_view expected, std::string_view actual,
                        const DiffOptions& diff, bool shown) {
    record_stdout_diff(golden_name, expected, actual, actual.size(), diff, shown);
}

void record_stdout_diff(std::string_view golden_name, std::string_view expected, std::string_view actual,
                        std::uint64_t actual_total, const DiffOptions& diff, bool shown) {
    if ((expected == actual && actual_total == actual.size()) || !recording(shown)) return;
    std::string text = "=== stdout against tests/golden/vornik/" + std::string{golden_name} +
                       ".stdout (- expected, + actual)\n";
    // A diff shows at most its first lines, so each side is compared only within a bound.
    text += bounded_line_diff(expected, actual, actual_total, diff);
    append(text, shown);
}

}  // namespace golden
