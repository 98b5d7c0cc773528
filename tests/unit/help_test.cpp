#include "help_text.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "command_line.hpp"

namespace runner {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in{text};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::string pad(24, ' ');

TEST(HelpTest, StartsWithUsageAndPadsOrWrapsEachHead) {
    const std::string help = help_text("target/golden_vornik");
    EXPECT_TRUE(help.starts_with(
        "Usage: target/golden_vornik [OPTIONS] [FILTERS...]\n"
        "\n"
        "Options:\n"
        "        --include-ignored \n" + pad + "Run ignored and not ignored tests\n"
        "        --ignored       Run only ignored tests\n"))
        << help;
    for (const std::string& entry : std::vector<std::string>{
             "\n    -h, --help          Display this message\n",
             "\n        --logfile PATH  Write logs to the specified file (deprecated)\n",
             "\n    -q, --quiet         Display one character per test instead of one line.\n" + pad +
                 "Alias to --format=terse\n",
             "\n        --test-threads n_threads\n" + pad +
                 "Number of threads used for running tests in parallel\n",
             "\n    -Z unstable-options Turn on ",
             "\n        --color auto|always|never\n" + pad + "Configure coloring of output:\n" + pad +
                 "auto = colorize if stdout is a tty and tests are run\n" + pad + "on serially (default);\n" +
                 pad + "always = always colorize output;\n" + pad + "never = never colorize output;\n",
             "\n        --format pretty|terse|json|junit\n" + pad + "Configure formatting of output:\n" + pad +
                 "pretty = Print verbose output;\n" + pad + "terse = Display one character per test;\n" + pad +
                 "json = Output a json document;\n" + pad + "junit = Output a JUnit document\n",
             "\n" + pad + "Durations must be specified in milliseconds, e.g.\n" + pad +
                 "`500,2000` means that the warn time\n" + pad +
                 "is 0.5 seconds, and the critical time is 2 seconds.\n" + pad +
                 "Not available for --format=terse\n",
         }) {
        EXPECT_NE(help.find(entry), std::string::npos) << entry;
    }
    EXPECT_EQ(help.find("--nocapture"), std::string::npos);
    EXPECT_TRUE(help_text("").starts_with("Usage:  [OPTIONS]"));
}

TEST(HelpTest, ListsEveryVisibleOptionOnceInTableOrder) {
    const std::string help = help_text("p");
    std::size_t previous = 0;
    for (const OptionSpec& spec : option_table) {
        if (spec.hidden) continue;
        const std::string head = spec.long_name.empty() ? std::string{"-"} + spec.short_name + " "
                                                        : "--" + std::string{spec.long_name} + " ";
        const std::size_t at = help.find(" " + head);
        ASSERT_NE(at, std::string::npos) << head;
        EXPECT_GT(at, previous) << head;
        previous = at;
    }
}

// Every description line sits behind 24 columns and fits 54 characters unless it is a lone word.
TEST(HelpTest, DescriptionsArePackedInto54Columns) {
    const std::string help = help_text("p");
    const std::string options = help.substr(0, help.find("\n\n\n"));
    for (const std::string& line : lines_of(options)) {
        if (!line.starts_with(pad)) continue;
        const std::string text = line.substr(24);
        EXPECT_FALSE(text.empty());
        EXPECT_FALSE(text.starts_with(' ')) << line;
        if (text.find(' ') != std::string::npos) {
            EXPECT_LE(text.size(), 54u) << line;
        }
    }
}

TEST(HelpTest, EntryPackingRules) {
    struct Case {
        OptionSpec spec;
        std::string entry;
    };
    const std::string a_head = "        --a" + std::string(13, ' ');
    const std::string long_word = std::string(60, 'y');
    const std::string with_long_word = "x " + long_word + " z";  // outlives the specs below
    const std::vector<Case> cases = {
        // 23 wide: padded; 24 wide: wrapped.
        {{"", 'Z', "0123456789abcdef", "d"}, "    -Z 0123456789abcdef d"},
        {{"", 'Z', "0123456789abcdefg", "d"}, "    -Z 0123456789abcdefg\n" + pad + "d"},
        {{"abcdefghijkl", '\0', "", "d"}, "        --abcdefghijkl  d"},
        {{"abcdefghijklmn", 'x', "", "d"}, "    -x, --abcdefghijklmn \n" + pad + "d"},
        // Trimmed, blank lines dropped, runs of white space collapsed.
        {{"a", '\0', "", "  \n one\t two \n\n   \nthree  \n "}, a_head + "one two\n" + pad + "three"},
        // Exactly 54 fits; one more character moves the word down; a longer word stands alone.
        {{"a", '\0', "", std::string_view{"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk l"}},
         a_head + "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk\n" + pad + "l"},
        {{"a", '\0', "", std::string_view{"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkkk"}},
         a_head + "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj\n" + pad + "kkkkk"},
        {{"a", '\0', "", with_long_word}, a_head + "x\n" + pad + long_word + "\n" + pad + "z"},
    };
    for (const Case& c : cases) EXPECT_EQ(help_entry(c.spec), c.entry);
}

TEST(HelpTest, ClosingParagraphsAndAttributes) {
    const std::string help = help_text("p");
    const std::string closing =
        "        --shuffle-seed SEED\n" + pad + "Run tests in random order; seed the random number\n" + pad +
        "generator with SEED\n"
        "\n"
        "\n"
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
    const std::size_t at = help.find(closing);
    ASSERT_NE(at, std::string::npos);

    // Four entries, each starting four spaces in, and a line feed at the very end.
    const std::string attributes = help.substr(at + closing.size());
    ASSERT_TRUE(attributes.ends_with(".\n"));
    int entries = 0;
    for (const std::string& line : lines_of(attributes)) {
        ASSERT_TRUE(line.starts_with("    ")) << line;
        entries += line[4] != ' ';
    }
    EXPECT_EQ(entries, 4);
    for (const char* field : {"`TestEntry`", "`should_panic`", "`ignore`", "--bench", "--ignored", "--include-ignored"}) {
        EXPECT_NE(attributes.find(field), std::string::npos) << field;
    }
}

TEST(HelpTest, ParserHandsBackTheScreenForItsProgramPath) {
    const std::vector<std::string> args{"./golden_vornik", "--help"};
    const ParseOutcome outcome = parse_command_line(args, [](const char*) { return std::optional<std::string>{}; });
    ASSERT_TRUE(std::holds_alternative<HelpRequested>(outcome));
    EXPECT_EQ(std::get<HelpRequested>(outcome).text, help_text("./golden_vornik"));
}

}  // namespace
}  // namespace runner
