/*
 * Checks the help screen at three levels: the whole text against a golden file, its order and line
 * widths against the option table and the layout rules, and single entries built from hand-made
 * rows. Those rows reach edge widths without depending on which options exist. The last test ties
 * the screen to the command line parser, which must return the same text.
 */
#include "runner/help_text.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "runner/command_line.hpp"
#include "runner/option_table.hpp"
#include "unit/golden_output.hpp"

namespace runner {
namespace {

// Line ends are dropped and blank lines kept as empty strings; a final newline adds no extra line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in{text};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::string pad(24, ' ');

// The whole screen, byte for byte, against the checked-in copy in tests/unit/golden/help.txt.
TEST(HelpTest, ScreenMatchesTheGoldenFile) {
    unit::expect_golden("help.txt", help_text("golden_vornik"));
    // An empty program name leaves its two surrounding spaces side by side.
    EXPECT_TRUE(help_text("").starts_with("Usage:  [OPTIONS]"));
}

TEST(HelpTest, ListsEveryVisibleOptionOnceInTableOrder) {
    const std::string help = help_text("p");
    std::size_t previous = 0;
    for (const OptionRow& row : option_table) {
        if (row.hidden) continue;
        // The space on either side makes the match a whole name: " --list " is not found inside "
        // --list-all ".
        const std::string head = row.long_name.empty() ? std::string{"-"} + row.short_name + " "
                                                       : "--" + std::string{row.long_name} + " ";
        const std::size_t at = help.find(" " + head);
        ASSERT_NE(at, std::string::npos) << head;
        // find returns the first match, so each option must first appear after the one before it
        // in the table.
        EXPECT_GT(at, previous) << head;
        previous = at;
    }
}

// Every description line sits behind 24 columns and fits 54 characters unless it is a lone word.
TEST(HelpTest, DescriptionsArePackedInto54Columns) {
    const std::string help = help_text("p");
    // The options end at the first two blank lines in a row; the text after them does not follow
    // the column layout.
    const std::string options = help.substr(0, help.find("\n\n\n"));
    for (const std::string& line : lines_of(options)) {
        if (!line.starts_with(pad)) continue;
        const std::string text = line.substr(24);
        EXPECT_FALSE(text.empty());
        EXPECT_FALSE(text.starts_with(' ')) << line;
        // A word is never split, so one longer than 54 has to be let through.
        if (text.find(' ') != std::string::npos) {
            EXPECT_LE(text.size(), 54u) << line;
        }
    }
}

TEST(HelpTest, EntryPackingRules) {
    struct Case {
        OptionRow row;
        std::string entry;
    };
    // 8 spaces, "--a" and 13 more spaces make 24, the column where descriptions start.
    const std::string a_head = "        --a" + std::string(13, ' ');
    const std::string long_word = std::string(60, 'y');
    const std::string with_long_word = "x " + long_word + " z";  // outlives the rows below
    constexpr OptionId id = OptionId::Help;  // an entry does not show its id
    // The width counts the indent: 4 spaces, "-Z", a space and 16 characters make 23, which leaves
    // one space before column 24. In the packing rows, eleven words of four letters and ten spaces
    // make exactly 54, so "l" moves down. Ten such words make 49, and " kkkkk" would bring them to
    // 55.
    const std::vector<Case> cases = {
        // 23 wide: padded; 24 wide: wrapped.
        {{id, "", 'Z', "0123456789abcdef", "d"}, "    -Z 0123456789abcdef d"},
        {{id, "", 'Z', "0123456789abcdefg", "d"}, "    -Z 0123456789abcdefg\n" + pad + "d"},
        {{id, "abcdefghijkl", '\0', "", "d"}, "        --abcdefghijkl  d"},
        {{id, "abcdefghijklmn", 'x', "", "d"}, "    -x, --abcdefghijklmn \n" + pad + "d"},
        // Trimmed, blank lines dropped, runs of white space collapsed.
        {{id, "a", '\0', "", "  \n one\t two \n\n   \nthree  \n "}, a_head + "one two\n" + pad + "three"},
        // Exactly 54 fits; one more character moves the word down; a longer word stands alone.
        {{id, "a", '\0', "", std::string_view{"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk l"}},
         a_head + "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk\n" + pad + "l"},
        {{id, "a", '\0', "", std::string_view{"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkkk"}},
         a_head + "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj\n" + pad + "kkkkk"},
        {{id, "a", '\0', "", with_long_word}, a_head + "x\n" + pad + long_word + "\n" + pad + "z"},
    };
    for (const Case& c : cases) EXPECT_EQ(help_entry(c.row), c.entry);
}

TEST(HelpTest, ParserHandsBackTheScreenForItsProgramPath) {
    const std::vector<std::string> args{"./golden_vornik", "--help"};
    // The lookup answers every name with no value, so nothing but the arguments can shape the
    // outcome.
    const ParseOutcome outcome = parse_command_line(args, [](const char*) { return std::optional<std::string>{}; });
    ASSERT_TRUE(std::holds_alternative<HelpRequested>(outcome));
    EXPECT_EQ(std::get<HelpRequested>(outcome).text, help_text("./golden_vornik"));
}

}  // namespace
}  // namespace runner
