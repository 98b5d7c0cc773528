/*
 * Reads the steps and declarations of a case out of its Markdown text, or gives the first error
 * met with its line and column. `Parser` goes through the text once by lines, skipping prose and
 * foreign fenced blocks, and hands the lines of console blocks to `console_line`, which builds the
 * current step and passes '?' lines on to `directive`. Steps record byte offsets into the text, so
 * that their bodies can be replaced in place. `escaped_output_line` is the inverse of how an
 * output line is read.
 */
#include "scenario/case_file.hpp"

#include <algorithm>
#include <utility>

#include "base/text.hpp"
#include "scenario/golden_files.hpp"
#include "scenario/placeholders.hpp"

namespace golden {
namespace {

// The views point into the parsed text and are valid only as long as it is.
struct Line {
    std::string_view text;  // without its line break
    std::size_t begin = 0;  // offset of its first byte
    std::size_t next = 0;   // offset just after its line break
    std::string_view line_break;
};

// One line from `offset`: a carriage return before the line feed is no part of it, as in golden files.
Line line_at(std::string_view text, std::size_t offset) {
    const std::size_t feed = text.find('\n', offset);
    Line line;
    line.begin = offset;
    // A last line without a line feed has an empty `line_break`, and a carriage return at its end
    // stays in the text.
    if (feed == std::string_view::npos) {
        line.text = text.substr(offset);
        line.next = text.size();
        return line;
    }
    std::size_t end = feed;
    line.line_break = text.substr(feed, 1);
    // The test against `offset` keeps an empty line from looking at the byte before its own start.
    // For "ab\r\ncd" the first line is "ab", its break two bytes long, and `next` is 4.
    if (end > offset && text[end - 1] == '\r') {
        --end;
        line.line_break = text.substr(feed - 1, 2);
    }
    line.text = text.substr(offset, end - offset);
    line.next = feed + 1;
    return line;
}

// Columns count characters from 1, not bytes: with a two-byte letter first, byte 3 is column 3.
std::size_t column_of(std::string_view line, std::size_t byte) { return runner::utf8_length(line.substr(0, byte)) + 1; }

struct Fence {
    char mark = 0;
    std::size_t length = 0;
    std::string_view info;
};

// A fence opens or closes a block: up to three spaces, then three or more '`' or '~'.
std::optional<Fence> fence_of(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && at < 3 && line[at] == ' ') ++at;
    // After three spaces a fourth one lands here and is no mark, so a line indented that far is no
    // fence.
    if (at >= line.size() || (line[at] != '`' && line[at] != '~')) return std::nullopt;
    const char mark = line[at];
    const std::size_t start = at;
    while (at < line.size() && line[at] == mark) ++at;
    if (at - start < 3) return std::nullopt;
    std::string_view info = line.substr(at);
    // A backtick fence's info holds no backtick (it would be inline code).
    if (mark == '`' && info.find('`') != std::string_view::npos) return std::nullopt;
    while (!info.empty() && (info.front() == ' ' || info.front() == '\t')) info.remove_prefix(1);
    while (!info.empty() && (info.back() == ' ' || info.back() == '\t')) info.remove_suffix(1);
    return Fence{mark, at - start, info};
}

// A closing fence has the same mark, is at least as long as the opening one and carries no info. A
// block opened with four backticks can therefore show a line of three.
bool closes(const Fence& open, std::string_view line) {
    const std::optional<Fence> fence = fence_of(line);
    return fence && fence->mark == open.mark && fence->length >= open.length && fence->info.empty();
}

bool is_console(const Fence& fence) {
    // Only the first word counts, so "console" followed by a title still opens a case block, while
    // "consoles" does not.
    const std::string_view word = fence.info.substr(0, fence.info.find_first_of(" \t"));
    return word == "console";
}

// A carriage return counts too: one left at a line's end would read as the line break it stands
// beside once the file is written again.
std::string_view trimmed_end(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The first word of `text` and what follows it after one run of blanks.
std::pair<std::string_view, std::string_view> split_word(std::string_view text) {
    // With no blank in `text`, `rest` is an empty view at its end and not a null one. `directive`
    // and `declaration` subtract data pointers to find columns and depend on that.
    const std::size_t end = std::min(text.find_first_of(" \t"), text.size());
    std::string_view rest = text.substr(end);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    return {text.substr(0, end), rest};
}

// Where a repeat ('*', '+', '?', "{n}") directly follows another, as in "a**": the library takes
// that as a nest of repeats whose compilation and matching grow exponentially. A '?' after a
// repeat makes it lazy and is fine.
std::optional<std::size_t> repeated_repeat(std::string_view pattern) {
    bool in_class = false;
    bool after_repeat = false;
    bool after_lazy = false;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        const char ch = pattern[at];
        if (ch == '\\') {
            // The escaped character is a literal, so a repeat after it is a first one. This holds
            // within a class as well.
            ++at;
            after_repeat = after_lazy = false;
            continue;
        }
        // Inside a class the repeat signs are ordinary characters.
        if (in_class) {
            in_class = ch != ']';
            continue;
        }
        const bool repeat = ch == '*' || ch == '+' || ch == '?' || ch == '{';
        if (repeat && after_repeat && !(ch == '?' && !after_lazy)) return at;
        after_lazy = repeat && after_repeat;
        if (ch == '{') {
            // Jumping to the closing brace keeps the count's digits from clearing `after_repeat`;
            // without it the second repeat of "a{2}{3}" would go unnoticed.
            const std::size_t close = pattern.find('}', at);
            if (close != std::string_view::npos) at = close;
        }
        after_repeat = repeat;
        in_class = ch == '[';
    }
    return std::nullopt;
}

// Where a pattern's parentheses or brackets do not pair up: the library's scanner reads past the
// end of a pattern left open.
std::optional<std::size_t> unpaired(std::string_view pattern) {
    // Holds the offsets of the groups still open, innermost last.
    std::vector<std::size_t> open;
    std::optional<std::size_t> class_at;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        const char ch = pattern[at];
        if (ch == '\\') {
            ++at;
        } else if (class_at) {
            // A ']' right after '[' or "[^" is a member of the class, not its end: in "[]a]" the
            // class closes at 3, and in "[^]a]" at 4. Parentheses inside a class are not counted.
            if (ch == ']' && at > *class_at + 1 && !(at == *class_at + 2 && pattern[*class_at + 1] == '^')) {
                class_at.reset();
            }
        } else if (ch == '[') {
            class_at = at;
        } else if (ch == '(') {
            open.push_back(at);
        } else if (ch == ')') {
            if (open.empty()) return at;
            open.pop_back();
        }
    }
    // An open class is reported first, as it has swallowed whatever follows it. Otherwise the
    // innermost open group is named: for "(a(b" that is offset 2.
    if (class_at) return class_at;
    if (!open.empty()) return open.back();
    return std::nullopt;
}

// Good for one call of `parse`, which moves the collected file out. While a step is being read it
// lives in `step_`, and it joins `file_.steps` only when the next command or the closing fence
// ends it.
class Parser {
public:
    Parser(std::string_view text, bool compile_patterns) : text_(text), compile_patterns_(compile_patterns) {}

    std::variant<CaseFile, CaseError> parse() {
        // Checked before anything else, so that the columns worked out later count characters of
        // valid text.
        if (std::optional<CaseError> bad = invalid_utf8()) return *bad;
        std::optional<Fence> other;    // an open block that is not a case's
        std::optional<Fence> console;  // an open ```console block
        Line opening;
        // A byte order mark, as some Windows editors begin a UTF-8 file with, is no part of its first
        // line: kept where it stands, as all prose is.
        constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
        for (std::size_t offset = text_.starts_with(byte_order_mark) ? byte_order_mark.size() : 0;
             offset < text_.size();) {
            const Line line = line_at(text_, offset);
            offset = line.next;
            // Counted before the line is looked at, so `fail` reports the line in hand, starting
            // from 1.
            ++number_;
            // At most one of `other` and `console` is set. Lines of a foreign block are passed
            // over whole, so neither a command nor a console fence shown inside one has any
            // effect.
            if (other) {
                if (closes(*other, line.text)) other.reset();
                continue;
            }
            if (console) {
                if (closes(*console, line.text)) {
                    // The body ends where the closing fence begins, so replacing the body leaves
                    // the fence in place.
                    end_step(line.begin);
                    console.reset();
                    continue;
                }
                // `console_line` returns false only by way of `fail`, which has set `error_`.
                if (!console_line(line)) return std::move(*error_);
                continue;
            }
            if (const std::optional<Fence> fence = fence_of(line.text)) {
                if (is_console(*fence)) {
                    console = fence;
                    opening = line;
                    opening_number_ = number_;
                    block_has_step_ = false;
                } else {
                    other = fence;
                }
            }
        }
        // Only a console block has to be closed; another block may run to the end of the text. The
        // column is that of the first mark, so 3 for a fence indented by two spaces.
        if (console) {
            return CaseError{{opening_number_, column_of(opening.text, opening.text.find(console->mark)) },
                             "this ```console block is never closed: expected a line of " +
                                 std::string(console->length, console->mark) + " to end it"};
        }
        // Left until the end because it needs the steps and declarations of all blocks.
        if (std::optional<CaseError> early = used_before_made()) return *early;
        return std::move(file_);
    }

private:
    // Keeps its own line count, since it runs before `number_` moves. A bad byte at the start of
    // the second line is reported as 2:1.
    std::optional<CaseError> invalid_utf8() const {
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t at = 0; at < text_.size();) {
            const runner::Utf8Char ch = runner::decode_utf8(text_.substr(at));
            if (!ch.valid) {
                return CaseError{{line, column_of(text_.substr(line_start), at - line_start)},
                                 "expected UTF-8 text: a case file is text, and these bytes are none"};
            }
            if (ch.code == '\n') {
                ++line;
                line_start = at + 1;
            }
            at += ch.length;
        }
        return std::nullopt;
    }

    // Returns false so that a caller can record the error and stop in one statement.
    bool fail(std::size_t column, std::string what) {
        error_ = CaseError{{number_, column}, std::move(what)};
        return false;
    }

    void end_step(std::size_t end) {
        // Does nothing without a step, as at a block's first command. Afterwards `section_` still
        // points into the emptied `step_`, so the code tests `step_` before using it.
        if (step_) {
            step_->body_end = end;
            file_.steps.push_back(std::move(*step_));
            step_.reset();
        }
    }

    bool console_line(const Line& line) {
        const std::string_view text = line.text;
        if (!text.empty() && text.front() == '$') {
            const std::string_view command = trimmed_end(text.substr(1));
            // This also covers an empty `command`, on which the `front` below would be undefined.
            if (command.find_first_not_of(" \t") == std::string_view::npos) {
                return fail(1, "expected a command after '$ ': a step without a command runs nothing");
            }
            if (command.front() != ' ') {
                return fail(2, "expected a space after '$' (a line of output that starts with '$' is written '\\$')");
            }
            end_step(line.begin);
            step_ = CaseStep{};
            // Exactly one space is dropped; further ones in front remain part of the command.
            step_->command = std::string{command.substr(1)};
            step_->at = {number_, 1};
            step_->body_begin = line.next;
            step_->line_break = line.line_break.empty() ? "\n" : std::string{line.line_break};
            // Output belongs to the standard output until a '?' line names another stream.
            section_ = &step_->out;
            stderr_opened_ = false;
            stdout_opened_ = false;
            block_has_step_ = true;
            return true;
        }
        if (!text.empty() && text.front() == '?') return directive(text);
        std::string_view output = text;
        // One backslash in front is removed, whatever follows it: "\$5" expects "$5", and a line
        // that really starts with a backslash is written with two.
        if (!output.empty() && output.front() == '\\') output.remove_prefix(1);
        if (!step_) {
            // Blank lines before a block's first step are ignored; after a command they are
            // expected output.
            if (text.find_first_not_of(" \t") == std::string_view::npos) return true;
            return fail(1, "expected '$ ' and a command: output stands after its step");
        }
        // A marker line makes its stream the current section, so a plain line below it arrives
        // here and is refused, even an empty one.
        if (section_->by_markers()) {
            return fail(1, "expected '? " + section_name() +
                               " contains ...' or a new step: a stream checked by markers is not also given whole");
        }
        if (section_->lines.empty() && section_->first_line == 0) section_->first_line = number_;
        // `lines` and `line_numbers` grow together, and `used_before_made` reads both with one
        // index.
        section_->lines.emplace_back(output);
        section_->line_numbers.push_back(number_);
        return true;
    }

    std::string section_name() const { return section_ == &step_->err ? "stderr" : "stdout"; }

    bool directive(std::string_view text) {
        if (text.size() < 2 || text[1] != ' ') {
            return fail(2, "expected a space after '?' (a line of output that starts with '?' is written '\\?')");
        }
        const auto [word, rest] = split_word(text.substr(2));
        // For "? status 3" the rest starts at byte 9, which is column 10.
        const std::size_t rest_column = column_of(text, static_cast<std::size_t>(rest.data() - text.data()));
        // Handled before the test for a step, because declarations stand where there is none yet.
        if (word == "placeholder" || word == "capture") return declaration(word, rest, rest_column);
        if (!step_) return fail(3, "expected '$ ' and a command: '? " + std::string{word} + "' belongs to a step");
        if (word == "status") {
            if (step_->status) return fail(3, "a step has one '? status' line, and this is its second");
            const std::string_view value = trimmed_end(rest);
            const auto parsed = parse_i32(value);
            // An empty value is refused here whatever the number parser makes of it.
            if (const auto* number = std::get_if<std::int32_t>(&parsed); number && !value.empty()) {
                step_->status = *number;
                return true;
            }
            return fail(rest_column, "expected an exit status (a number) after '? status', found '" +
                                         std::string{value} + "'");
        }
        if (word == "stdout" || word == "stderr") {
            ExpectedStream& stream = word == "stdout" ? step_->out : step_->err;
            // The flag remembers a bare '? stdout' or '? stderr' that no line has followed. Such a
            // stream is given whole as empty, and the lines alone could not tell that from one not
            // mentioned.
            bool& opened = word == "stdout" ? stdout_opened_ : stderr_opened_;
            const auto [how, given] = split_word(rest);
            const std::string_view marker = trimmed_end(given);
            if (how.empty()) {
                if (opened || !stream.lines.empty() || stream.by_markers()) {
                    return fail(3, "this step's " + std::string{word} + " was given already");
                }
                opened = true;
                section_ = &stream;
                return true;
            }
            if (how != "contains" || marker.empty()) {
                return fail(rest_column, "expected '? " + std::string{word} + "' alone, or '? " + std::string{word} +
                                             " contains TEXT'");
            }
            // Whole text and markers exclude each other in either order: this refuses markers
            // after whole text, and the branch above refuses the bare form after markers. Several
            // markers for one stream are fine.
            if (!stream.lines.empty() || opened) {
                return fail(3, "this step's " + std::string{word} +
                                   " is given whole already; a stream is checked whole or by markers");
            }
            if (stream.markers.empty()) stream.first_line = number_;
            stream.markers.emplace_back(marker);
            section_ = &stream;
            return true;
        }
        return fail(3, "expected 'status', 'stdout', 'stderr', 'placeholder' or 'capture' after '? ', found '" +
                           std::string{word} + "'");
    }

    bool declaration(std::string_view word, std::string_view rest, std::size_t rest_column) {
        // The flag is cleared at each console fence, so a later block may declare more names
        // before its own first step.
        if (block_has_step_) {
            return fail(1, "'? " + std::string{word} + "' stands before the first step of its block");
        }
        const auto [name, pattern_text] = split_word(rest);
        const std::string_view pattern = trimmed_end(pattern_text);
        if (name.empty() || pattern.empty()) {
            return fail(rest_column, "expected a name and a pattern: '? " + std::string{word} + " [NAME] PATTERN'");
        }
        // For "? capture [ID] [0-9]+" the rest is at column 11 and the pattern 5 characters on, at
        // column 16.
        const std::size_t pattern_column = rest_column + runner::utf8_length(rest.substr(0, pattern_text.data() - rest.data()));
        // This and the checks below come before the pattern is compiled, so the library is not
        // handed one they refuse. They run even when compiling is off.
        if (pattern.size() > case_pattern_limit) {
            return fail(pattern_column, "a pattern is at most " + std::to_string(case_pattern_limit) + " bytes long");
        }
        // The library reads a number in a pattern (a repeat count, a back-reference) into a
        // machine integer without a bound; a long one would overflow it.
        std::size_t digits = 0;
        for (const char ch : pattern) {
            // Any other character starts the count again, so "{12,345}" has runs of two and three
            // digits, not one of five.
            digits = ch >= '0' && ch <= '9' ? digits + 1 : 0;
            if (digits > case_pattern_digits) {
                return fail(pattern_column, "a number in a pattern has at most " + std::to_string(case_pattern_digits) +
                                                " digits (write a longer run of digits as [0-9] classes)");
            }
        }
        // The library's scanner misreads a NUL and reads past the end of a pattern that ends in an
        // escape; no pattern needs a control character.
        for (std::size_t at = 0; at < pattern.size(); ++at) {
            // Converted to unsigned so that the bytes of a non-ASCII letter do not compare as
            // negative and pass for control characters.
            const auto byte = static_cast<unsigned char>(pattern[at]);
            if (byte < 0x20 || byte == 0x7f) {
                return fail(pattern_column + runner::utf8_length(pattern.substr(0, at)),
                            "a pattern holds no control characters (write \\t for a tab)");
            }
        }
        // Backslashes pair up from the left, so an even run at the end is all literals and an odd
        // one leaves an escape open. Refusing that also means the skip after a backslash in
        // `repeated_repeat` and `unpaired` stays inside the pattern.
        std::size_t backslashes = 0;
        while (backslashes < pattern.size() && pattern[pattern.size() - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 1) return fail(pattern_column, "a pattern ends with a lone '\\' (write '\\\\' for a backslash)");
        if (const std::optional<std::size_t> at = repeated_repeat(pattern)) {
            return fail(pattern_column + runner::utf8_length(pattern.substr(0, *at)),
                        "a repeat in a pattern follows another (write one repeat, or a group around the first)");
        }
        if (const std::optional<std::size_t> at = unpaired(pattern)) {
            return fail(pattern_column + runner::utf8_length(pattern.substr(0, *at)),
                        "this bracket of the pattern has no partner (a literal one is written with '\\' in front)");
        }
        if (compile_patterns_) {
            // A temporary set holding the names declared so far, so that the new name is judged
            // beside them. Of the attempt only an error is used; the file keeps the name and the
            // pattern's text.
            Placeholders taken;
            for (const CaseDeclaration& declared : file_.declarations) {
                taken.own.push_back({declared.name, nullptr});
            }
            auto made = taken.own_placeholder(name, pattern);
            if (auto* why = std::get_if<std::string>(&made)) {
                // What is wrong with the name points at the name; what is wrong with the pattern, at it.
                const bool names_pattern = why->find("pattern") != std::string::npos;
                // The column hangs on the word "pattern" in the message, so rewording the messages
                // of `own_placeholder` can move it.
                return fail(names_pattern ? pattern_column : rest_column, *why);
            }
        }
        file_.declarations.push_back({word == "capture" ? CaseDeclaration::Kind::Capture
                                                        : CaseDeclaration::Kind::Placeholder,
                                      std::string{name}, std::string{pattern}, {number_, 1}});
        return true;
    }

    // A name declared below a step that shows it: the step would read it as plain text.
    std::optional<CaseError> used_before_made() const {
        for (const CaseDeclaration& declared : file_.declarations) {
            for (const CaseStep& step : file_.steps) {
                // Steps are stored in the order of the text, so the first one below the
                // declaration ends the search. Expected lines are searched, but commands and
                // markers are not.
                if (step.at.line > declared.at.line) break;
                for (const ExpectedStream* stream : {&step.out, &step.err}) {
                    for (std::size_t i = 0; i < stream->lines.size(); ++i) {
                        const std::size_t found = stream->lines[i].find(declared.name);
                        if (found == std::string::npos) continue;
                        return CaseError{{stream->line_numbers[i],
                                          runner::utf8_length(std::string_view{stream->lines[i]}.substr(0, found)) + 1},
                                         declared.name + " is used before line " + std::to_string(declared.at.line) +
                                             " declares it"};
                    }
                }
            }
        }
        return std::nullopt;
    }

    std::string_view text_;
    bool compile_patterns_;
    std::size_t number_ = 0;
    // Line of the last console fence opened, kept for the error about a block that is not closed.
    std::size_t opening_number_ = 0;
    bool block_has_step_ = false;
    bool stdout_opened_ = false;
    bool stderr_opened_ = false;
    CaseFile file_;
    std::optional<CaseStep> step_;
    // Points at `out` or `err` of the step in `step_`, and means something only while there is
    // one.
    ExpectedStream* section_ = nullptr;
    std::optional<CaseError> error_;
};

}  // namespace

// Without `compile_patterns` a pattern the library would reject can still pass. The offsets in the
// result refer to exactly this text, so they fit no edited copy of it.
std::variant<CaseFile, CaseError> parse_case(std::string_view text, bool compile_patterns) {
    return Parser{text, compile_patterns}.parse();
}

std::string case_error_text(std::string_view shown_file, const CaseError& error) {
    return std::string{shown_file} + ":" + std::to_string(error.at.line) + ":" + std::to_string(error.at.column) +
           ": " + error.what;
}

std::string escaped_output_line(std::string_view line) {
    const bool reserved = !line.empty() && (line.front() == '$' || line.front() == '?' || line.front() == '\\');
    std::string escaped;
    // A line that looks like a fence is escaped too, or it could close the block it stands in.
    // With the backslash in front, `fence_of` no longer takes it for one, and `console_line`
    // removes the backslash again.
    if (reserved || fence_of(line)) escaped += '\\';
    escaped += line;
    return escaped;
}

}  // namespace golden
