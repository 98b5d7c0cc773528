/*
 * Builds the help screen as plain text from the option table. `help_text` writes the usage line,
 * asks `help_entry` for the entry of each row not marked hidden, and closes with two fixed texts.
 * `help_entry` lays out a head of names and value hint, then reflows the description through
 * `pack_words`: line breaks written in the table survive, blank lines and indentation do not.
 */
#include "runner/help_text.hpp"

#include <vector>

#include "base/text.hpp"

namespace runner {
namespace {

// A head of 23 characters still fits and gets one space of padding; from 24 on, the description
// moves to the next line. `-Z unstable-options` takes 4 + 2 + 1 + 16 = 23 and stays, while
// `--include-ignored` with its trailing space takes 8 + 18 = 26 and breaks.
constexpr std::size_t head_width = 24;
constexpr std::size_t description_width = 54;

// Ends with the heading of the attributes, so `attribute_text` must follow it directly.
constexpr std::string_view closing_text =
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n";

// Tests are rows of a registry rather than annotated functions, so the "attributes" are the
// row's fields.
constexpr std::string_view attribute_text =
    "    `TestEntry`      - Declares a test: one row of the test registry, whose `body`\n"
    "                       takes no arguments and returns success or a failure message.\n"
    "    (benchmarks)     - A row cannot declare a benchmark, since a body takes no timer;\n"
    "                       with --bench every test is reported as ignored instead.\n"
    "    `should_panic`   - Set to yes, the test passes only if its body raises a failure\n"
    "                       (a failed check or an explicit one). Set to yes with a text,\n"
    "                       the failure message must also contain that text.\n"
    "    `ignore`         - Set on a row, the test is skipped in normal runs, with\n"
    "                       `ignore_message` as the reason. Running with --ignored or\n"
    "                       --include-ignored runs it.\n";

// The cast keeps bytes of non-ASCII characters from arriving as negative numbers where char is
// signed.
bool is_space(char ch) { return is_ascii_space(static_cast<unsigned char>(ch)); }

// Greedy packing of one source line's words; a line with no words adds nothing.
void pack_words(std::string_view line, std::vector<std::string>& out) {
    std::string current;
    std::size_t width = 0;
    while (true) {
        while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
        if (line.empty()) break;
        std::size_t end = 0;
        while (end < line.size() && !is_space(line[end])) ++end;
        const std::string_view word = line.substr(0, end);
        line.remove_prefix(end);

        // Characters, not bytes, so non-ASCII text lines up on a terminal.
        const std::size_t word_width = utf8_length(word);
        // The 1 is the joining space: at width 50 a word of 3 still fits (54), one of 4 starts a
        // new line (55). An empty `current` skips the test, so a word wider than 54 gets a line of
        // its own, uncut.
        if (!current.empty() && width + 1 + word_width > description_width) {
            out.push_back(std::move(current));
            // A moved-from string holds an unspecified value, so it is emptied before it is filled
            // again.
            current.clear();
            width = 0;
        }
        if (!current.empty()) {
            current += ' ';
            ++width;
        }
        current += word;
        width += word_width;
    }
    if (!current.empty()) out.push_back(std::move(current));
}

}  // namespace

std::string help_entry(const OptionRow& row) {
    std::string entry = "    ";
    if (row.short_name != '\0') {
        entry += '-';
        entry += row.short_name;
        entry += row.long_name.empty() ? " " : ", ";
    } else {
        // As wide as `-h, `, so long names line up whether or not there is a short letter.
        entry += "    ";
    }
    if (!row.long_name.empty()) {
        entry += "--";
        entry += row.long_name;
        entry += ' ';
    }
    entry += row.value_hint;

    const std::size_t width = utf8_length(entry);
    const std::string indent(head_width, ' ');
    if (width < head_width) {
        entry.append(head_width - width, ' ');
    } else {
        entry += '\n';
        entry += indent;
    }

    std::vector<std::string> lines;
    std::string_view description = trimmed(row.description);
    while (!description.empty()) {
        const std::size_t end = description.find('\n');
        pack_words(description.substr(0, end), lines);
        // Without this break `end + 1` would wrap to 0, nothing would be removed and the loop
        // would never end.
        if (end == std::string_view::npos) break;
        description.remove_prefix(end + 1);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) {
            entry += '\n';
            entry += indent;
        }
        entry += lines[i];
    }
    return entry;
}

std::string help_text(std::string_view program) {
    std::string text = "Usage: ";
    text += program;
    text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    for (const OptionRow& row : option_table) {
        // `help_entry` does not look at `hidden`, so the row has to be dropped here.
        if (row.hidden) continue;
        text += help_entry(row);
        text += '\n';
    }
    text += "\n\n";
    text += closing_text;
    text += attribute_text;
    return text;
}

}  // namespace runner
