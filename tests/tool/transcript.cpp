#include "tool/transcript.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "capture.hpp"
#include "os/environment.hpp"
#include "text.hpp"
#include "tool/kept_transcript.hpp"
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

// "  stdout: 12 bytes" and the stream's lines, each behind "  | "; a stream that was cut (by
// the output limit, or for want of memory) says how much of it was kept.
std::string stream_section(std::string_view name, const ByteBuffer& bytes) {
    std::string text = "  " + std::string{name} + ": ";
    if (bytes.empty()) return text + "empty\n";
    text += std::to_string(bytes.total()) + (bytes.total() == 1 ? " byte" : " bytes");
    if (bytes.cut()) text += ", only the first " + std::to_string(bytes.size()) + " kept";
    text += '\n';
    return text + stream_text(bytes.view(), bytes.total(), transcript_stream_limit);
}

std::string left_out_line(std::uint64_t count) {
    return "  [" + std::to_string(count) + (count == 1 ? " byte" : " bytes") + " left out]\n";
}

// One line of a diff, its control characters escaped as in the stream lines, so that a "\r"
// that differs stays visible.
std::string diff_line(char sign, std::string_view line) {
    std::string text(1, sign);
    const bool ends = !line.empty() && line.back() == '\n';
    if (ends) line.remove_suffix(1);
    runner::append_control_escaped(text, runner::utf8_lossy(line));
    text += '\n';
    if (!ends) text += "\\ no line break at the end\n";
    return text;
}

// The lines of `text`, each with its line feed; the last one may have none.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size() - 1);
        lines.push_back(text.substr(0, end + 1));
        text.remove_prefix(end + 1);
    }
    return lines;
}

enum class Edit : std::uint8_t { same, removed, added };

// The edit script between the middles that differ, by longest common subsequence; past a size
// where the table would be too large, everything removed and then everything added.
std::vector<Edit> middle_edits(std::span<const std::string_view> from, std::span<const std::string_view> to) {
    std::vector<Edit> edits;
    const std::size_t n = from.size();
    const std::size_t m = to.size();
    constexpr std::size_t max_cells = 4'000'000;
    if (n != 0 && m != 0 && (n + 1) * (m + 1) <= max_cells) {
        // common[i][j]: the longest common subsequence of from[i..] and to[j..].
        std::vector<std::uint32_t> common((n + 1) * (m + 1), 0);
        const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return common[i * (m + 1) + j]; };
        for (std::size_t i = n; i-- > 0;) {
            for (std::size_t j = m; j-- > 0;) {
                at(i, j) = from[i] == to[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
            }
        }
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < n && j < m) {
            if (from[i] == to[j]) {
                edits.push_back(Edit::same);
                ++i;
                ++j;
            } else if (at(i + 1, j) >= at(i, j + 1)) {
                edits.push_back(Edit::removed);
                ++i;
            } else {
                edits.push_back(Edit::added);
                ++j;
            }
        }
        edits.insert(edits.end(), n - i, Edit::removed);
        edits.insert(edits.end(), m - j, Edit::added);
        return edits;
    }
    edits.insert(edits.end(), n, Edit::removed);
    edits.insert(edits.end(), m, Edit::added);
    return edits;
}

std::string range(std::size_t first, std::size_t count) {
    return std::to_string(count == 0 ? first : first + 1) + ',' + std::to_string(count);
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

namespace {

// Who ended a run that the tool did not end by itself, after the status the system gave.
std::string stopped_text(StoppedBy stopped, const std::optional<ToolTimeout>& limit) {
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
    } else {
        text += "  ended: without an exit code";
    }
    text += stopped_text(outcome.stopped, outcome.time_limit) + '\n';
    text += stream_section("stdout", outcome.stdout_bytes);
    text += stream_section("stderr", outcome.stderr_bytes);
    return text;
}

std::string start_failure_block(const Invocation& invocation, const runner::IoError& error) {
    return command_lines(invocation, invocation.program) + "  not started: " + error.debug() + '\n';
}

std::string line_diff(std::string_view expected, std::string_view actual, std::size_t context) {
    const std::vector<std::string_view> from = split_lines(expected);
    const std::vector<std::string_view> to = split_lines(actual);
    std::size_t head = 0;
    while (head < from.size() && head < to.size() && from[head] == to[head]) ++head;
    std::size_t tail = 0;
    while (tail < from.size() - head && tail < to.size() - head &&
           from[from.size() - 1 - tail] == to[to.size() - 1 - tail]) {
        ++tail;
    }
    std::vector<Edit> edits(head, Edit::same);
    const std::vector<Edit> middle =
        middle_edits(std::span{from}.subspan(head, from.size() - head - tail), std::span{to}.subspan(head, to.size() - head - tail));
    edits.insert(edits.end(), middle.begin(), middle.end());
    edits.insert(edits.end(), tail, Edit::same);

    std::string text;
    std::size_t at = 0;
    // Where each edit's lines stand on either side.
    std::vector<std::pair<std::size_t, std::size_t>> positions;
    positions.reserve(edits.size() + 1);
    for (std::size_t i = 0, j = 0; const Edit edit : edits) {
        positions.emplace_back(i, j);
        if (edit != Edit::added) ++i;
        if (edit != Edit::removed) ++j;
    }
    positions.emplace_back(from.size(), to.size());
    while (at < edits.size()) {
        while (at < edits.size() && edits[at] == Edit::same) ++at;
        if (at == edits.size()) break;
        // A hunk takes `context` lines before its first change and after its last, and takes in
        // the next change when no more than twice that many unchanged lines stand between them.
        const std::size_t begin = at - std::min(at, context);
        std::size_t last_change = at;
        for (std::size_t k = at + 1; k < edits.size();) {
            if (edits[k] != Edit::same) {
                last_change = k++;
                continue;
            }
            std::size_t run_end = k;
            while (run_end < edits.size() && edits[run_end] == Edit::same) ++run_end;
            if (run_end == edits.size() || run_end - k > 2 * context) break;
            k = run_end;
        }
        const std::size_t end = std::min(last_change + 1 + context, edits.size());
        const auto [from_first, to_first] = positions[begin];
        const auto [from_last, to_last] = positions[end];
        text += "@@ -" + range(from_first, from_last - from_first) + " +" + range(to_first, to_last - to_first) + " @@\n";
        for (std::size_t k = begin; k < end; ++k) {
            const auto [i, j] = positions[k];
            switch (edits[k]) {
                case Edit::same: text += diff_line(' ', from[i]); break;
                case Edit::removed: text += diff_line('-', from[i]); break;
                case Edit::added: text += diff_line('+', to[j]); break;
            }
        }
        at = end;
    }
    return text;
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

std::string held_output_line(std::string_view test, const Invocation& invocation, const std::filesystem::path& started) {
    return std::string{test} + ": " + run_words(invocation, started) +
           " ended, but processes it left behind held its output open; they were stopped\n";
}

void record_stdout_diff(std::string_view golden_name, std::string_view expected, std::string_view actual,
                        bool shown) {
    record_stdout_diff(golden_name, expected, actual, actual.size(), shown);
}

void record_stdout_diff(std::string_view golden_name, std::string_view expected, std::string_view actual,
                        std::uint64_t actual_total, bool shown) {
    if ((expected == actual && actual_total == actual.size()) || !recording(shown)) return;
    std::string text = "=== stdout against tests/golden/vornik/" + std::string{golden_name} +
                       ".stdout (- expected, + actual)\n";
    // A diff shows at most its first lines; comparing a flood line by line would cost memory
    // in proportion to it, so each side is compared up to its last line break within a bound,
    // and an output the limit cut up to its last whole line.
    static constexpr std::size_t compared = 4 * transcript_stream_limit;
    const auto head = [](std::string_view side, std::uint64_t total) {
        if (side.size() <= compared && side.size() == total) return side;
        const std::size_t end = std::min(side.size(), compared);
        const std::size_t line_end = side.rfind('\n', end - 1);
        return side.substr(0, line_end == std::string_view::npos ? end : line_end + 1);
    };
    const std::string_view expected_head = head(expected, expected.size());
    const std::string_view actual_head = head(actual, actual_total);
    const std::string diff = line_diff(expected_head, actual_head);
    // A long diff is cut after its last whole line within the limit.
    std::size_t shown_size = diff.size();
    if (shown_size > transcript_stream_limit) {
        const std::size_t line_end = diff.rfind('\n', transcript_stream_limit - 1);
        shown_size = line_end == std::string::npos ? 0 : line_end + 1;
    }
    text.append(diff, 0, shown_size);
    if (shown_size < diff.size()) text += left_out_line(diff.size() - shown_size);
    const auto compared_part = [](std::string_view name, std::size_t part, std::uint64_t total) {
        return "  [compared line by line: the first " + std::to_string(part) + " of the " + std::to_string(total) +
               " bytes of " + std::string{name} + "]\n";
    };
    if (expected_head.size() != expected.size()) text += compared_part("the golden file", expected_head.size(), expected.size());
    if (actual_head.size() != actual_total) text += compared_part("the output", actual_head.size(), actual_total);
    append(text, shown);
}

}  // namespace golden
