#include "scenario/case_run.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "base/text.hpp"
#include "platform/file_system.hpp"
#include "runner/failure_hook.hpp"
#include "scenario/blessing.hpp"
#include "scenario/case_blessing.hpp"
#include "scenario/case_file.hpp"
#include "scenario/checks.hpp"
#include "scenario/match_program.hpp"
#include "scenario/placeholders.hpp"
#include "scenario/scenario.hpp"
#include "scenario/stream_match.hpp"
#include "scenario/suite_settings.hpp"
#include "tool/kept_transcript.hpp"
#include "tool/line_diff.hpp"
#include "tool/sandbox_home.hpp"
#include "tool/tool_command.hpp"
#include "tool/tool_location.hpp"
#include "tool/transcript.hpp"

namespace golden {
namespace {

// A capture's value is looked for among this many matches of its pattern in a line: enough for
// any line a person reads, and a bound on the work a line the tool wrote can ask for.
constexpr std::size_t capture_candidates = 64;

// Where the calling thread's case last failed, for its kept transcript.
thread_local std::string* failed_at = nullptr;

[[noreturn]] void raise_at(const CaseSource& source, CasePlace at, std::string message) {
    if (failed_at != nullptr) *failed_at = source.shown + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
    runner::run_failure_hook(message, source.shown, static_cast<unsigned>(at.line), static_cast<unsigned>(at.column));
    throw runner::RaisedFailure(std::move(message), runner::SourceLocation{});
}

// A program that matches `text` and nothing else: a capture once it holds its value.
std::shared_ptr<const MatchProgram> literal_program(std::string_view text) {
    auto program = std::make_shared<MatchProgram>();
    program->add_literal(text);
    program->code.push_back({Instruction::done});
    return program;
}

std::string without_last_break(std::string text) {
    if (text.ends_with('\n')) text.pop_back();
    return text;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

struct Capture {
    const CaseDeclaration* declared;
    std::shared_ptr<const MatchProgram> pattern;
    std::optional<std::string> value;
    CasePlace made_at;  // the step line whose output gave the value
};

std::optional<std::vector<std::string_view>> plain_tool_words(std::string_view line);

class CaseRun {
public:
    CaseRun(const CaseSource& source, const CaseFile& file, const SuiteSettings& settings, const SandboxHome& home)
        : source_(source), file_(file), settings_(settings), home_(home),
          paths_(Placeholders::of_run(home.path(), settings.paths)), blessed_(file.steps.size()) {
        for (const CaseDeclaration& declared : file.declarations) {
            auto made = Placeholders{}.own_placeholder(declared.name, declared.pattern);
            if (auto* why = std::get_if<std::string>(&made)) raise_at(source, declared.at, *why);
            if (declared.kind == CaseDeclaration::Kind::Capture) {
                captures_.push_back({&declared, std::get<OwnPlaceholder>(made).pattern, std::nullopt, {}});
            } else {
                own_.push_back(std::move(std::get<OwnPlaceholder>(made)));
            }
        }
    }

    void step(std::size_t index) {
        const CaseStep& step = file_.steps[index];
        ToolCommand command = step_command(step.command);
        IoResult<RunOutcome> ran = run_recorded(command, settings_.transcript);
        if (!ran) raise_at(source_, step.at, "failed to run `" + step.command + "`: " + ran.error().debug());
        const RunOutcome& outcome = *ran;
        const bool bless = settings_.bless && blessable(outcome);
        const bool held_open = outcome.stopped == StoppedBy::held_output;
        BlessedStep blessed;
        bool differs = false;

        const std::int32_t actual = outcome.exit_code();
        const std::int32_t expected = step.status.value_or(0);
        blessed.status = actual;
        if (actual != expected) {
            if (!bless) {
                // What the step printed is what tells why it ended so; bounded as a diff is.
                raise_at(source_, step.at,
                         "exit status of `" + step.command + "`: " + std::to_string(actual) + ", expected " +
                             std::to_string(expected) + " (" + place(step.at.line) + ")\n" +
                             stream_section("stdout", outcome.stdout_bytes, settings_.diff.shown) +
                             without_last_break(stream_section("stderr", outcome.stderr_bytes, settings_.diff.shown)));
            }
            differs = true;
        }
        blessed.out = check_stream(step, "stdout", step.out, outcome.stdout_bytes, bless, held_open, differs);
        blessed.err = check_stream(step, "stderr", step.err, outcome.stderr_bytes, bless, held_open, differs);
        if (differs) blessed_[index] = std::move(blessed);
    }

    const std::vector<std::optional<BlessedStep>>& blessed() const { return blessed_; }

    // The tool with plain words (`vornik list --all`) runs as bash would run it, directly, as the
    // scenarios' runs do; any other line goes to "bash -c" with `vornik` as the tool.
    ToolCommand step_command(const std::string& line) const {
        if (const std::optional<std::vector<std::string_view>> words = plain_tool_words(line)) {
            ToolCommand command = tool_command(home_, settings_.tool);
            for (std::size_t i = 1; i < words->size(); ++i) command.add_arg((*words)[i]);
            return command;
        }
        ToolCommand command = program_command(home_, "bash", settings_.tool);
        command.add_arg("-c").add_native_arg(with_tool(line, shell_quoted(native_slash_path(settings_.tool.program))));
        return command;
    }

private:
    std::string place(std::size_t line) const { return source_.shown + ":" + std::to_string(line); }

    // A capture with no value yet matches as its pattern; `with_unmade` false leaves such captures
    // out, for what a run's output is written as: there the name would stand for every word the
    // pattern matches, a value no later step could show again.
    Placeholders placeholders(bool with_unmade = true) const {
        std::vector<OwnPlaceholder> own = own_;
        for (const Capture& capture : captures_) {
            if (capture.value) {
                own.push_back({capture.declared->name, literal_program(*capture.value)});
            } else if (with_unmade) {
                own.push_back({capture.declared->name, capture.pattern});
            }
        }
        Placeholders known = paths_;
        known.own = std::move(own);
        return known;
    }

    // Gives each capture that `expected` shows, and that has no value yet, the text the run
    // printed in its place: taken from a line before the first "..." or after the last, where
    // each golden line has its own line of the output.
    void make_captures(const CaseStep& step, const ExpectedStream& expected, std::string_view actual_text) {
        const std::vector<std::string_view> actual = text_lines(actual_text);
        const std::vector<std::string>& golden = expected.lines;
        std::size_t first_gap = golden.size();
        std::size_t last_gap = golden.size();
        for (std::size_t i = 0; i < golden.size(); ++i) {
            if (golden[i] != "...") continue;
            if (first_gap == golden.size()) first_gap = i;
            last_gap = i;
        }
        for (Capture& capture : captures_) {
            if (capture.value) continue;
            for (std::size_t i = 0; i < golden.size() && !capture.value; ++i) {
                if (golden[i].find(capture.declared->name) == std::string::npos) continue;
                std::optional<std::size_t> line;
                if (i < first_gap && i < actual.size()) line = i;
                if (last_gap < golden.size() && i > last_gap && golden.size() - i <= actual.size()) {
                    line = actual.size() - (golden.size() - i);
                }
                if (line) bind(capture, step, golden[i], actual[*line]);
            }
        }
    }

    // For what a step that differs is written as (blessed, or shown in its diff): a capture still
    // without a value takes it from the first line of `shown` that its golden line matches, so that
    // a line that moved (the tool printed a new one before it), or stands between two "...", keeps
    // the capture's name there. A step that matched never comes here.
    void make_captures_anywhere(const CaseStep& step, const ExpectedStream& expected, std::string_view shown) {
        const std::vector<std::string_view> actual = text_lines(shown);
        for (Capture& capture : captures_) {
            for (std::size_t i = 0; i < expected.lines.size() && !capture.value; ++i) {
                if (expected.lines[i].find(capture.declared->name) == std::string::npos) continue;
                for (std::size_t j = 0; j < actual.size() && !capture.value; ++j) {
                    bind(capture, step, expected.lines[i], actual[j]);
                }
            }
        }
    }

    void bind(Capture& capture, const CaseStep& step, std::string_view golden, std::string_view actual) {
        // The pattern's matches from left to right, each as long as it goes and none overlapping,
        // each bounded as a blessed placeholder is: linear in the line whatever the pattern.
        ProgramRunner runner;
        std::size_t tried = 0;
        for (std::size_t from = 0; from < actual.size() && tried < capture_candidates;) {
            const std::size_t end = runner.longest_end(*capture.pattern, actual, from, own_match_limit);
            if (end == std::string_view::npos || end == from) {
                ++from;
                continue;
            }
            ++tried;
            capture.value = std::string{actual.substr(from, end - from)};
            from = end;
            if (placeholders().line_matches(golden, actual)) {
                capture.made_at = step.at;
                return;
            }
            capture.value.reset();
        }
    }

    // What a mismatch says of the captures the expected text shows.
    std::string capture_notes(const ExpectedStream& expected) const {
        std::string notes;
        for (const Capture& capture : captures_) {
            if (!capture.value) continue;
            for (const std::string& line : expected.lines) {
                if (line.find(capture.declared->name) == std::string::npos) continue;
                notes += "\n" + capture.declared->name + " is what " + place(capture.made_at.line) +
                         " printed there: \"" + *capture.value + "\"";
                break;
            }
        }
        return notes;
    }

    std::optional<std::string> check_stream(const CaseStep& step, std::string_view stream,
                                            const ExpectedStream& expected, const ByteBuffer& bytes, bool bless,
                                            bool held_open, bool& differs) {
        std::optional<StreamCut> cut;
        if (bytes.cut()) cut = StreamCut{stream, bytes.size(), bytes.total()};
        const std::string actual_text = runner::utf8_lossy(bytes.view());
        if (expected.by_markers()) {
            for (const std::string& marker : expected.markers) {
                if (actual_text.find(marker) != std::string::npos) continue;
                const std::string_view shown = runner::utf8_prefix(actual_text, message_side_limit);
                std::string message = std::string{stream} + " of `" + step.command + "` should contain '" + marker +
                                      "' (" + place(expected.first_line) + "), got: " + std::string{shown};
                if (shown.size() < actual_text.size()) {
                    message += '[';
                    message += std::to_string(actual_text.size() - shown.size());
                    message += " more bytes, left out]";
                }
                if (cut) {
                    message += '\n';
                    message += cut_note(*cut);
                }
                raise_at(source_, step.at, std::move(message));
            }
            return std::nullopt;
        }
        const std::string golden_text = joined(expected.lines);
        const std::size_t line = expected.first_line != 0 ? expected.first_line : step.at.line;
        // The first bytes of a longer output, or what leftovers wrote before they were stopped,
        // are no expectation to keep.
        if (bless && cut) {
            raise_at(source_, step.at, std::string{stream} + " of `" + step.command + "` (" + place(line) +
                                           ") was not blessed: " + cut_note(*cut));
        }
        if (bless && held_open) {
            raise_at(source_, step.at,
                     std::string{stream} + " of `" + step.command + "` (" + place(line) +
                         ") was not blessed: processes the run left behind held its output open until they were "
                         "stopped, so it holds whatever they wrote by then");
        }
        make_captures(step, expected, actual_text);
        const Placeholders known = placeholders();
        if (!cut && known.text_matches(golden_text, actual_text)) return golden_text;
        // Bounded as the diff is: the work stays in proportion to what is shown, whatever the output.
        make_captures_anywhere(step, expected, whole_lines_within(actual_text, settings_.diff.compared));
        const Placeholders written = placeholders(false);
        if (bless) {
            differs = true;
            return written.golden_form(golden_text, actual_text);
        }
        std::string message = std::string{stream} + " of `" + step.command + "` does not match " + place(line);
        const DiffOptions& bounds = settings_.diff;
        const std::string expected_shown = joined_lines(whole_lines_within(golden_text, bounds.compared));
        const std::string actual_shown =
            written.golden_form(expected_shown, whole_lines_within(actual_text, bounds.compared));
        const std::string diff = message_diff(expected_shown, actual_shown, bounds);
        if (!diff.empty()) {
            message += " (- expected, + actual):\n";
            message += diff;
            message.pop_back();
        }
        if (cut) message += '\n' + cut_note(*cut);
        message += capture_notes(expected);
        raise_at(source_, step.at, std::move(message));
    }

    const CaseSource& source_;
    const CaseFile& file_;
    const SuiteSettings& settings_;
    const SandboxHome& home_;
    // The paths a run can print, the same for every step: found once.
    const Placeholders paths_;
    std::vector<OwnPlaceholder> own_;
    std::vector<Capture> captures_;
    std::vector<std::optional<BlessedStep>> blessed_;
};

// The words of `line` when the shell would do nothing but split it at blanks and run the tool: the
// first word is `vornik`, and no character of it means anything else to the shell.
std::optional<std::vector<std::string_view>> plain_tool_words(std::string_view line) {
    constexpr std::string_view plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./=:,@%+ \t";
    if (line.find_first_not_of(plain) != std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    // A first word with '=' is an assignment to the shell.
    if (words.empty() || words.front() != "vornik") return std::nullopt;
    return words;
}

// Whether `text` starts with `NAME=`, a shell variable's assignment.
bool is_assignment(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_')) ++at;
    return at > 0 && at < text.size() && text[at] == '=' && !std::isdigit(static_cast<unsigned char>(text[0]));
}

// Just after the word that starts at `at`, with its quoted parts.
std::size_t assignment_end(std::string_view text, std::size_t at) {
    char quote = 0;
    for (; at < text.size(); ++at) {
        const char ch = text[at];
        if (quote != 0) {
            if (ch == '\\' && quote == '"') {
                ++at;
            } else if (ch == quote) {
                quote = 0;
            }
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
        } else if (ch == '\\') {
            ++at;
        } else if (ch == ' ' || ch == '\t' || ch == '|' || ch == ';' || ch == '&' || ch == ')' || ch == '\n') {
            break;
        }
    }
    return std::min(at, text.size());
}

bool command_starts_after(char ch) { return ch == '|' || ch == ';' || ch == '&' || ch == '(' || ch == '\n'; }

bool ends_word(char ch) {
    return ch == ' ' || ch == '\t' || ch == '|' || ch == ';' || ch == '&' || ch == ')' || ch == '<' || ch == '>' ||
           ch == '\n';
}

}  // namespace

runner::NativeText with_tool(std::string_view command, const runner::NativeText& tool) {
    constexpr std::string_view word = "vornik";
    runner::NativeText line;
    std::size_t copied = 0;
    char quote = 0;
    bool at_command = true;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char ch = command[i];
        if (quote != 0) {
            if (ch == '\\' && quote == '"') {
                ++i;
            } else if (ch == quote) {
                quote = 0;
            }
            continue;
        }
        if (ch == '\'' || ch == '"') {
            quote = ch;
            at_command = false;
            continue;
        }
        if (ch == '\\') {
            ++i;
            at_command = false;
            continue;
        }
        if (ch == ' ' || ch == '\t') continue;
        if (command_starts_after(ch)) {
            at_command = true;
            continue;
        }
        if (at_command && is_assignment(command.substr(i))) {
            // `NAME=value` before a command leaves the next word the command's first.
            i = assignment_end(command, i) - 1;
            continue;
        }
        if (at_command && command.substr(i, word.size()) == word &&
            (i + word.size() == command.size() || ends_word(command[i + word.size()]))) {
            line += runner::native_text(command.substr(copied, i - copied));
            line += tool;
            copied = i + word.size();
            i = copied - 1;
        }
        at_command = false;
    }
    line += runner::native_text(command.substr(copied));
    return line;
}

namespace {

// A case's steps, read and parsed anew from its file, in one home.
void run_steps(const CaseSource& source, const SuiteSettings& settings) {
    if (!source.name_is_utf8) {
        raise_at(source, {1, 1},
                 source.shown + ": the file's name is not UTF-8 (\\xNN is a byte that is not), and a test's name "
                                "must be: rename the file");
    }
    runner::IoResult<std::string> text = runner::files::read_file(source.file);
    if (!text) raise_at(source, {1, 1}, "Failed to read " + source.shown + ": " + text.error().display());
    auto parsed = parse_case(*text);
    if (const CaseError* error = std::get_if<CaseError>(&parsed)) {
        raise_at(source, error->at, case_error_text(source.shown, *error));
    }
    const CaseFile& file = std::get<CaseFile>(parsed);
    if (file.steps.empty()) {
        raise_at(source, {1, 1},
                 case_error_text(source.shown, {{1, 1}, "expected a ```console block with a step in it ('$ ' and a "
                                                        "command)"}));
    }
    const SandboxHome home = made_home(sandbox_home());
    CaseRun run{source, file, settings, home};
    // What was blessed before a check failed is kept: those steps ran as they now say.
    const auto write = [&] {
        if (!settings.bless) return;
        write_blessed_case(source.file, source.shown, *text, blessed_case_text(*text, file, run.blessed()));
    };
    try {
        for (std::size_t i = 0; i < file.steps.size(); ++i) run.step(i);
    } catch (const runner::RaisedFailure&) {
        write();
        throw;
    }
    write();
}

}  // namespace

void run_case(const CaseSource& source, const SuiteSettings& settings) {
    std::string place;
    failed_at = &place;
    struct Forget {
        ~Forget() { failed_at = nullptr; }
    } const forget;
    run_keeping_transcript([&] { run_steps(source, settings); }, [&] { return place; }, settings.outputs_dir);
}

}  // namespace golden
