/*
 * Compares one captured output stream of a run with its golden file, and either passes, rewrites
 * the golden file when blessing, or raises a failure with a diff. The placeholders built from the
 * run's home, the project root, the tool and the temporary folder let paths that vary between runs
 * match. Both texts are decoded the same way before they are compared. Matching uses the full
 * texts, while the failure message works on bounded leading parts of them.
 */
#include "scenario/stream_match.hpp"

#include <algorithm>
#include <system_error>

#include "failure_hook.hpp"
#include "os/environment.hpp"
#include "process/file_system.hpp"
#include "scenario/blessing.hpp"
#include "scenario/golden_files.hpp"
#include "text.hpp"
#include "tool/line_diff.hpp"
#include "tool/tool_location.hpp"
#include "tool/transcript.hpp"

namespace golden {
namespace {

// A diff compares at most this much of each side, up to its last whole line: comparing a flood
// line by line would cost memory in proportion to it.
constexpr std::size_t compared_bytes = 4 * message_side_limit;

// Cuts after the last line feed among the first `bound` bytes: "ab\ncd\n" with a bound of 5 gives
// "ab\n". A first line longer than the bound is cut in mid-line. `bound` must be at least 1, since
// `bound - 1` would wrap at 0.
std::string_view whole_lines_within(std::string_view text, std::size_t bound) {
    if (text.size() <= bound) return text;
    const std::size_t line_end = text.rfind('\n', bound - 1);
    return text.substr(0, line_end == std::string_view::npos ? bound : line_end + 1);
}

[[noreturn]] void refuse_blessing(const StreamCheck& check, std::string_view reason, runner::SourceLocation where) {
    runner::raise_failure(shown_golden_file(check.golden_name, check.extension) + " was not blessed: " +
                              std::string{reason},
                          where);
}

}  // namespace

std::vector<std::string> path_forms(const std::filesystem::path& path) {
    std::vector<std::string> forms;
    if (path.empty()) return forms;
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    // With the error code overloads a failed lookup yields an empty path instead of throwing:
    // `path` then stands in for a missing absolute form, and an empty resolved form is skipped
    // below.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute.empty() ? path : absolute, ignored);
    for (std::filesystem::path form : {path, absolute, resolved}) {
        // "/tmp/" prints as "/tmp" as often as not; a root would stand in every path.
        while (form.has_relative_path() && !form.has_filename()) form = form.parent_path();
        if (form.empty() || !form.has_relative_path()) continue;
        for (std::string text : {runner::utf8_lossy(runner::path_utf8(form)), slash_path(form)}) {
            if (std::find(forms.begin(), forms.end(), text) == forms.end()) forms.push_back(std::move(text));
        }
    }
    return forms;
}

// Where two of these paths share a form, the one pushed first wins, because `redacted_line` sorts
// forms by length with a stable sort.
Placeholders run_placeholders(const std::filesystem::path& home, const std::filesystem::path& tool,
                              std::span<const OwnPlaceholder> own) {
    Placeholders placeholders;
    placeholders.paths.push_back({std::string{home_placeholder}, path_forms(home)});
    placeholders.paths.push_back({std::string{root_placeholder}, path_forms(project_root())});
    placeholders.paths.push_back({std::string{tool_placeholder}, path_forms(tool)});
    auto tmp = files::temp_dir();
    // Without a temporary folder the name is still known but has no forms, so a golden line that
    // uses it matches nothing.
    placeholders.paths.push_back({std::string{tmp_placeholder}, tmp ? path_forms(*tmp) : std::vector<std::string>{}});
    placeholders.own.assign(own.begin(), own.end());
    return placeholders;
}

std::string mismatch_message(const StreamCheck& check, std::string_view golden_text, std::string_view actual_text,
                             const Placeholders& placeholders, const std::optional<StreamCut>& cut) {
    std::string message = std::string{check.golden_name} + " " + std::string{check.stream} + " does not match " +
                          shown_golden_file(check.golden_name, check.extension);
    const std::string expected = joined_lines(whole_lines_within(golden_text, compared_bytes));
    // Actual lines that a golden line matches are written as that golden line, so a differing path
    // or time behind a placeholder does not show up as a change.
    const std::string actual = golden_form(expected, whole_lines_within(actual_text, compared_bytes), placeholders);
    std::string diff = line_diff(expected, actual);
    // The diff can be empty, as when the texts differ only past the compared part or the output
    // was cut; the message then has no diff section.
    if (!diff.empty()) {
        message += " (- expected, + actual):\n";
        const std::string_view shown = whole_lines_within(diff, message_side_limit);
        message += shown;
        if (shown.size() < diff.size()) {
            message += "  [" + std::to_string(diff.size() - shown.size()) + " more bytes of the diff, left out]\n";
        }
        // When the diff was shortened this drops the line feed of the note; the cut note below
        // brings its own.
        message.pop_back();
    }
    if (cut) message += '\n' + cut_note(*cut);
    return message;
}

void check_stream_matches(const StreamCheck& check, const Placeholders& placeholders, runner::SourceLocation where) {
    const bool bless = check.bless;
    std::optional<StreamCut> cut;
    if (check.bytes.cut()) cut = StreamCut{check.stream, check.bytes.size(), check.bytes.total()};
    // The first bytes of a longer output, or what leftovers happened to write before they were
    // stopped, are no expectation to keep.
    if (bless && cut) refuse_blessing(check, cut_note(*cut), where);
    // Held-open output is refused only for blessing; an ordinary check still compares it.
    if (bless && check.held_open) {
        refuse_blessing(check,
                        "processes the run left behind held its output open until they were stopped, so it holds "
                        "whatever they wrote by then",
                        where);
    }
    const std::filesystem::path file = golden_file(check.golden_name, check.extension);
    std::string golden_bytes;
    if (bless) {
        // A file that cannot be read is written afresh.
        if (auto held = files::read_file(file)) golden_bytes = std::move(*held);
    } else {
        golden_bytes = read_golden_stdout(file);
    }
    const std::string golden_text = runner::utf8_lossy(golden_bytes);
    const std::string actual_text = runner::utf8_lossy(check.bytes.view());
    // Cut output fails even if the kept bytes match. A match while blessing leaves the golden file
    // untouched.
    if (!cut && text_matches(golden_text, actual_text, placeholders)) return;
    if (bless) {
        // Golden lines that still match keep their placeholders; with an empty golden text every
        // actual line is redacted afresh.
        bless_text(check.golden_name, check.extension, golden_form(golden_text, actual_text, placeholders), where);
        return;
    }
    runner::raise_failure_because(mismatch_message(check, golden_text, actual_text, placeholders, cut),
                                  std::string{check.stream} + " of " + std::string{check.golden_name} + " does not match " +
                                      shown_golden_file(check.golden_name, check.extension) +
                                      "\n-: the golden file's lines, +: the tool's",
                                  where);
}

}  // namespace golden
