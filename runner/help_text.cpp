#include "help_text.hpp"

#include <vector>

#include "text.hpp"

namespace runner {

const std::array<OptionSpec, option_count> option_table{{
    {"include-ignored", '\0', "", "Run ignored and not ignored tests"},
    {"ignored", '\0', "", "Run only ignored tests"},
    {"force-run-in-process", '\0', "", "Forces tests to run in-process when panic=abort"},
    {"exclude-should-panic", '\0', "", "Excludes tests marked as should_panic"},
    {"test", '\0', "", "Run tests and not benchmarks"},
    {"bench", '\0', "", "Run benchmarks instead of tests"},
    {"list", '\0', "", "List all tests and benchmarks"},
    {"fail-fast", '\0', "", "Don't start new tests after the first failure"},
    {"help", 'h', "", "Display this message"},
    {"logfile", '\0', "PATH", "Write logs to the specified file (deprecated)"},
    {"no-capture", '\0', "",
     "don't capture stdout/stderr of each task, allow printing directly"},
    {"test-threads", '\0', "n_threads", "Number of threads used for running tests in parallel"},
    {"skip", '\0', "FILTER",
     "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    {"quiet", 'q', "",
     "Display one character per test instead of one line. Alias to --format=terse"},
    {"exact", '\0', "", "Exactly match filters rather than by substring"},
    {"color", '\0', "auto|always|never",
     "Configure coloring of output:\n"
     "            auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
     "            always = always colorize output;\n"
     "            never  = never colorize output;"},
    {"format", '\0', "pretty|terse|json|junit",
     "Configure formatting of output:\n"
     "            pretty = Print verbose output;\n"
     "            terse  = Display one character per test;\n"
     "            json   = Output a json document;\n"
     "            junit  = Output a JUnit document"},
    {"show-output", '\0', "", "Show captured stdout of successful tests"},
    {"", 'Z', "unstable-options",
     "Turn on the flags that only experimental builds of the toolchain accept:\n"
     "            unstable-options = Allow use of experimental features"},
    {"report-time", '\0', "",
     "Show execution time of each test.\n"
     "\n"
     "The warn and critical thresholds that color the reported times are read from the "
     "`TEST_TIME_UNIT`, `TEST_TIME_INTEGRATION` and `TEST_TIME_DOCTEST` environment variables.\n"
     "\n"
     "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
     "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
     "            is 0.5 seconds, and the critical time is 2 seconds.\n"
     "\n"
     "Not available for --format=terse"},
    {"ensure-time", '\0', "",
     "Treat excess of the test execution time limit as error.\n"
     "\n"
     "The limits it enforces are read from the same three variables, `TEST_TIME_UNIT`, "
     "`TEST_TIME_INTEGRATION` and `TEST_TIME_DOCTEST`.\n"
     "\n"
     "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
     "\n"
     "`CRITICAL_TIME` here means the limit that should not be exceeded by test."},
    {"shuffle", '\0', "", "Run tests in random order"},
    {"shuffle-seed", '\0', "SEED",
     "Run tests in random order; seed the random number generator with SEED"},
    {"nocapture", '\0', "", "Deprecated, use `--no-capture`", true},
}};

namespace {

constexpr std::size_t head_width = 24;
constexpr std::size_t description_width = 54;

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
        if (!current.empty() && width + 1 + word_width > description_width) {
            out.push_back(std::move(current));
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

std::string help_entry(const OptionSpec& spec) {
    std::string entry = "    ";
    if (spec.short_name != '\0') {
        entry += '-';
        entry += spec.short_name;
        entry += spec.long_name.empty() ? " " : ", ";
    } else {
        entry += "    ";
    }
    if (!spec.long_name.empty()) {
        entry += "--";
        entry += spec.long_name;
        entry += ' ';
    }
    entry += spec.value_hint;

    const std::size_t width = utf8_length(entry);
    const std::string indent(head_width, ' ');
    if (width < head_width) {
        entry.append(head_width - width, ' ');
    } else {
        entry += '\n';
        entry += indent;
    }

    std::vector<std::string> lines;
    std::string_view description = trimmed(spec.description);
    while (!description.empty()) {
        const std::size_t end = description.find('\n');
        pack_words(description.substr(0, end), lines);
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
    for (const OptionSpec& spec : option_table) {
        if (spec.hidden) continue;
        text += help_entry(spec);
        text += '\n';
    }
    text += "\n\n";
    text += closing_text;
    text += attribute_text;
    return text;
}

}  // namespace runner
