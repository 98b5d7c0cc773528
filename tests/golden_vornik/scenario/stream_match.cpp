/*
 * Decides whether a captured stream agrees with its golden text and, when blessing, writes the
 * golden file instead of failing. The check first turns down streams that must not be blessed,
 * then loads and decodes both sides, tries the match, and only after a mismatch blesses or builds
 * the failure with its diff. Matching and the rewriting into golden form share one copy of the
 * placeholders that carries a stop condition, so a stop in either ends in the same handler.
 */
#include "scenario/stream_match.hpp"

#include <chrono>

#include "base/text.hpp"
#include "platform/file_system.hpp"
#include "runner/failure_hook.hpp"
#include "runner/run_stop.hpp"
#include "scenario/blessing.hpp"
#include "scenario/golden_files.hpp"
#include "tool/line_diff.hpp"
#include "tool/transcript.hpp"

namespace golden {
namespace {

// Runs before the golden file is read or written, so a refusal leaves it untouched.
[[noreturn]] void refuse_blessing(const GoldenFile& file, std::string_view reason, runner::SourceLocation where) {
    runner::raise_failure(file.shown + " was not blessed: " + std::string{reason}, where);
}

std::string mismatch_text(const StreamCheck& check, const GoldenFile& file, std::string_view golden_text,
                          std::string_view actual_text, const Placeholders& placeholders,
                          const std::optional<StreamCut>& cut) {
    std::string message =
        std::string{check.golden_name} + " " + std::string{check.stream} + " does not match " + file.shown;
    // The whole of both sides (the output as far as the output limit kept it), so the diff shows
    // the lines that differ wherever they are.
    const std::string expected = joined_lines(golden_text);
    // The output is rewritten against the expected text before the diff, so that parts a
    // placeholder covers do not show up as differences.
    const std::string actual = placeholders.golden_form(expected, actual_text);
    const std::string diff = message_diff(expected, actual, check.diff);
    // The diff can be empty when a cut stream agrees as far as it was kept; the message is then
    // the heading and the cut note. A non-empty diff ends in a newline, which `pop_back` drops so
    // that the cut note's own newline leaves no blank line.
    if (!diff.empty()) {
        message += " (- expected, + actual):\n";
        message += diff;
        message.pop_back();
    }
    if (cut) message += '\n' + cut_note(*cut);
    return message;
}

}  // namespace

std::string message_diff(std::string_view expected, std::string_view actual, const DiffOptions& options) {
    const std::string diff = line_diff(expected, actual, options.context);
    // Only whole lines are kept: with diff lines of 30, 40 and 50 bytes and `shown` at 80, the
    // first two stay (70 bytes) and the note counts 50 more.
    std::string text{whole_lines_within(diff, options.shown)};
    if (text.size() < diff.size()) {
        text += "  [" + std::to_string(diff.size() - text.size()) + " more bytes of the diff, left out]\n";
    }
    return text;
}

std::string mismatch_message(const StreamCheck& check, std::string_view golden_text, std::string_view actual_text,
                             const Placeholders& placeholders, const std::optional<StreamCut>& cut) {
    return mismatch_text(check, golden_file_of(check.golden_name, check.extension), golden_text, actual_text,
                         placeholders, cut);
}

void check_stream_matches(const StreamCheck& check, const Placeholders& placeholders, runner::SourceLocation where) {
    const bool bless = check.bless;
    std::optional<StreamCut> cut;
    if (check.bytes.cut()) cut = StreamCut{check.stream, check.bytes.size(), check.bytes.total()};
    const GoldenFile file = golden_file_of(check.golden_name, check.extension);
    // The first bytes of a longer output, or what leftovers happened to write before they were
    // stopped, are no expectation to keep.
    if (bless && cut) refuse_blessing(file, cut_note(*cut), where);
    // Tested after the cut, so a stream that is both cut and held open is refused for the cut.
    if (bless && check.held_open) {
        refuse_blessing(file,
                        "processes the run left behind held its output open until they were stopped, so it holds "
                        "whatever they wrote by then",
                        where);
    }
    std::string golden_bytes;
    bool missing = false;
    if (bless) {
        // A file that cannot be read is written afresh, an empty output as an empty file.
        if (auto held = runner::files::read_file(file.path)) {
            golden_bytes = std::move(*held);
        } else {
            // Kept apart from an empty file: an empty output would match the empty `golden_text`,
            // and the check would return without creating the file.
            missing = true;
        }
    } else {
        golden_bytes = read_golden_text(file.path, where);
    }
    // Both sides get the same lossy decoding, so the comparison is of text, not raw bytes, and
    // blessing writes the decoded text.
    const std::string golden_text = runner::utf8_lossy(golden_bytes);
    const std::string actual_text = runner::utf8_lossy(check.bytes.view());
    // A match in progress ends with the test's time limit or an interruption.
    const auto started = std::chrono::steady_clock::now();
    // The clock starts here, so the match gets the full limit whatever the run itself used.
    // Without a limit, only a requested stop ends it.
    const std::optional<ToolTimeout> limit = check.time_limit;
    const Placeholders bounded = placeholders.stopping_when([started, limit] {
        return runner::stop_requested() || (limit && std::chrono::steady_clock::now() - started > limit->limit);
    });
    try {
        // A cut stream never passes, even if its kept part matches, because the rest was not seen.
        // When blessing, a match returns here and the file is not rewritten.
        if (!cut && !missing && bounded.text_matches(golden_text, actual_text)) return;
        if (bless) {
            // The golden form is complete before `bless_text` is called, so a stop while it is
            // being made leaves the old file in place.
            bless_text(file, bounded.golden_form(golden_text, actual_text), where);
            return;
        }
        runner::raise_failure_because(mismatch_text(check, file, golden_text, actual_text, bounded, cut),
                                      std::string{check.stream} + " of " + std::string{check.golden_name} +
                                          " does not match " + file.shown +
                                          "\n-: the golden file's lines, +: the tool's",
                                      where);
    } catch (const MatchStopped&) {
        // The stop request is asked for again to tell the two causes apart; it wins when the time
        // limit has passed as well.
        const std::string reason = runner::stop_requested()
                                       ? std::string{"the run was stopped"}
                                       : "it took longer than the time limit of " + limit->seconds + " s (GOLDEN_TOOL_TIMEOUT)";
        runner::raise_failure(std::string{check.golden_name} + " " + std::string{check.stream} + " was not compared with " +
                                  file.shown + ": " + reason,
                              where);
    }
}

}  // namespace golden
