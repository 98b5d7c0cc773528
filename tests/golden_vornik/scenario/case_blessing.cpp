/*
 * Turns what a blessed run produced into new text for a case file and writes it back. The text is
 * rebuilt by copying the old one and swapping in a fresh body for each blessed step, so everything
 * outside those bodies stays byte for byte. The write happens only when the text changed, and it
 * is counted in the `BlessedFiles` part of the suite's scope, from which the closing report line
 * is made.
 */
#include "scenario/case_blessing.hpp"

#include <system_error>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/files.hpp"
#include "runner/capture.hpp"
#include "runner/console/terminal.hpp"
#include "runner/failure_hook.hpp"
#include "scenario/suite_scope.hpp"

namespace golden {
namespace {

// Each line of a golden form (every line ended by a line feed), escaped for a step's body.
void add_lines(std::string& body, std::string_view form, std::string_view line_break) {
    while (!form.empty()) {
        const std::size_t end = form.find('\n');
        const std::string_view line = form.substr(0, end);
        body += escaped_output_line(line);
        body += line_break;
        // A last line without a line feed ends here: `npos + 1` wraps to 0, so `remove_prefix`
        // would drop nothing and the loop would never end.
        if (end == std::string_view::npos) break;
        form.remove_prefix(end + 1);
    }
}

void add_markers(std::string& body, std::string_view stream, const ExpectedStream& expected,
                 std::string_view line_break) {
    for (const std::string& marker : expected.markers) {
        body += "? ";
        body += stream;
        body += " contains ";
        body += marker;
        body += line_break;
    }
}

}  // namespace

// A stream without a blessed value gets its `contains` markers back instead of output. Blessed but
// empty stderr writes nothing, not even its `? stderr` heading.
std::string blessed_step_body(const CaseStep& step, const BlessedStep& blessed) {
    const std::string_view line_break = step.line_break;
    std::string body;
    if (blessed.out) {
        add_lines(body, *blessed.out, line_break);
    } else {
        add_markers(body, "stdout", step.out, line_break);
    }
    if (blessed.err) {
        if (!blessed.err->empty()) {
            body += "? stderr";
            body += line_break;
            add_lines(body, *blessed.err, line_break);
        }
    } else {
        add_markers(body, "stderr", step.err, line_break);
    }
    if (blessed.status != 0 || step.status) {
        body += "? status " + std::to_string(blessed.status);
        body += line_break;
    }
    return body;
}

// The steps' offsets must point into `text` and ascend without overlap, as `copied` only moves
// forward. With one blessed body at 10 to 20 in a text of 50 bytes, bytes 0 to 9, the new body and
// bytes 20 to 49 are joined.
std::string blessed_case_text(std::string_view text, const CaseFile& parsed,
                              std::span<const std::optional<BlessedStep>> blessed) {
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < parsed.steps.size() && i < blessed.size(); ++i) {
        if (!blessed[i]) continue;
        const CaseStep& step = parsed.steps[i];
        result.append(text.substr(copied, step.body_begin - copied));
        result += blessed_step_body(step, *blessed[i]);
        copied = step.body_end;
    }
    result.append(text.substr(copied));
    return result;
}

void write_blessed_case(const std::filesystem::path& file, std::string_view shown, std::string_view before,
                        std::string_view bytes) {
    if (before == bytes) return;
    // A case file is the maintainer's: written back with the mode it had.
    std::error_code unknown;
    // Read before the replacement, which may leave the file with another mode.
    const std::filesystem::perms mode = std::filesystem::status(file, unknown).permissions();
    if (runner::IoStatus written = runner::replace_file(runner::path_utf8(file), bytes); !written) {
        runner::raise_failure("Failed to write " + runner::utf8_lossy(runner::path_utf8(file)) + ": " +
                              written.error().display());
    }
    std::error_code ignored;
    // If the first query failed, `mode` holds no real permissions and must not be applied.
    if (!unknown && std::filesystem::status(file, ignored).permissions() != mode) {
        std::filesystem::permissions(file, mode, ignored);
    }
    if (BlessedFiles* const blessed = SuitePart<BlessedFiles>::current()) blessed->cases.fetch_add(1);
    runner::print_out("updated " + std::string{shown} + "\n");
}

std::size_t blessed_case_count() {
    const BlessedFiles* const blessed = SuitePart<BlessedFiles>::current();
    return blessed != nullptr ? blessed->cases.load() : 0;
}

// Ends with a line feed because `report_blessed` puts the tool's line directly after it.
std::string blessed_cases_line() {
    const std::size_t count = blessed_case_count();
    return count == 0 ? std::string{} : "case files updated: " + std::to_string(count) + "\n";
}

}  // namespace golden
