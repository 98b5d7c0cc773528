// The tables of variables against what else names them: the docs' tables, the defaults the code
// uses, the project's own tests' list of a user's settings and the CMake list that exports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runner/run_options.hpp"
#include "runner/settings_table.hpp"
#include "tool/output_limit.hpp"
#include "tool/suite_variables.hpp"
#include "unit/support/process_env.hpp"

namespace golden {
namespace {

// A file that can't be opened gives an empty string rather than an error, so callers assert on the
// text, or on something found in it, before relying on it.
std::string source_file(const char* relative) {
    std::ifstream in(std::string(SOURCE_ROOT) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The (variable, "What it does") rows of the table under `heading` in docs/environment.md.
std::vector<std::pair<std::string, std::string>> docs_rows(const std::string& docs, const std::string& heading) {
    std::vector<std::pair<std::string, std::string>> rows;
    // The newlines on both sides make the heading match as a whole line, not as the start of a
    // longer one. The text is then cut just after the first newline, so it begins with the heading
    // itself.
    const std::size_t at = docs.find("\n## " + heading + "\n");
    if (at == std::string::npos) return rows;
    std::istringstream lines(docs.substr(at + 1));
    std::string line;
    // Takes the heading off first; otherwise the loop's check for "## " would stop at once and no
    // row would be read.
    std::getline(lines, line);
    bool in_table = false;
    // The second group is lazy so that it ends at the first column break that lets the row match.
    // For "| `A_B` | Does x | 5 |" it holds "Does x", and the optional last group takes the third
    // column, which isn't compared.
    static const std::regex row(R"(^\| `([A-Z_]+)` \| (.*?) \|( .* \|)?$)");
    while (std::getline(lines, line)) {
        if (line.starts_with("## ")) break;
        if (!line.starts_with("|")) {
            // Prose between the heading and the table is skipped, but the first line after the
            // table that isn't a row ends the reading, so a second table in the section isn't
            // mixed in.
            if (in_table) break;
            continue;
        }
        in_table = true;
        std::smatch found;
        if (line.starts_with("| Variable") || line.starts_with("|---")) continue;
        if (std::regex_match(line, found, row)) {
            rows.emplace_back(found[1], found[2]);
        } else {
            // A row that doesn't parse is kept as an entry instead of dropped, so the comparison
            // with the code's table fails and shows the line.
            rows.emplace_back("a row not of one variable: " + line, "");
        }
    }
    return rows;
}

// Gives the same pairs as docs_rows, so that comparing the two vectors checks names, wording,
// order and count together.
std::vector<std::pair<std::string, std::string>> table_rows(runner::SettingsTable table) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const runner::Setting& setting : table) rows.emplace_back(setting.name, setting.docs);
    return rows;
}

TEST(SettingsTable, EachVariableOfTheDocsIsOneRowOfItsProgramsTableWithTheSameLineInTheSameOrder) {
    const std::string docs = source_file("docs/environment.md");
    ASSERT_FALSE(docs.empty());
    EXPECT_EQ(docs_rows(docs, "Read by the suite"), table_rows(suite_variables()));
    EXPECT_EQ(docs_rows(docs, "Read by the runner"), table_rows(runner::runner_settings()));
}

TEST(SettingsTable, NamesAreListedOnceAndDefaultsAreTheCodesOwn) {
    const std::vector<std::string_view> names = known_variable_names();
    // A set drops duplicates, so equal sizes mean that no name occurs twice, within one table or
    // across both.
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
    EXPECT_EQ(names.size(), runner::runner_settings().size() + suite_variables().size());

    const runner::Setting* limit = runner::find_setting(suite_variables(), output_limit_variable);
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->default_value, std::to_string(default_output_limit));
    const runner::Setting* stack = runner::find_setting(runner::runner_settings(), "TEST_MIN_STACK");
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->default_value, std::to_string(runner::default_worker_stack));
    // A lookup covers just the table it is given, and a name without a row there gives null.
    EXPECT_EQ(runner::find_setting(runner::runner_settings(), "GOLDEN_OUTPUT_LIMIT"), nullptr);
}

TEST(SettingsTable, TheProjectsTestsClearEveryRunSettingAndKeepTheSystemsOwn) {
    for (const runner::SettingsTable table : {runner::runner_settings(), suite_variables()}) {
        for (const runner::Setting& row : table) {
            // A row of kind "system" must not count as a user's setting; a row of any other kind
            // must.
            EXPECT_EQ(is_user_setting(row.name), row.kind != "system") << row.name;
        }
    }
    EXPECT_TRUE(is_user_setting("GOLDEN_SOMETHING_NEW"));
    EXPECT_FALSE(is_user_setting("PATH"));
}

TEST(SettingsTable, EveryVariableTheCMakeListExportsAsAUsersSettingIsAKnownOne) {
    const std::string list = source_file("tests/CMakeLists.txt");
    const std::size_t at = list.find("set(exported ");
    ASSERT_NE(at, std::string::npos);
    // The list runs from "set(exported " to the first closing parenthesis, so a value or comment
    // holding one would cut it short.
    const std::string exported = list.substr(at, list.find(')', at) - at);
    const std::vector<std::string_view> names = known_variable_names();
    static const std::regex assignment(R"(([A-Z_]+)=)");
    std::size_t seen = 0;
    // Each match is a name directly before an equals sign: "TEST_THREADS=4" gives TEST_THREADS.
    // `seen` goes up with the iterator, once per match.
    for (std::sregex_iterator it(exported.begin(), exported.end(), assignment), end; it != end; ++it, ++seen) {
        const std::string name = (*it)[1];
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        EXPECT_TRUE(is_user_setting(name)) << name;
    }
    // Guards against a pass with nothing checked: if the pattern stopped matching the list, the
    // loop would run no expectations.
    EXPECT_GT(seen, 10u);
}

TEST(SettingsTable, ARefusalNamesTheVariableItsValueAsTextAndWhatItShouldBe) {
    EXPECT_EQ(runner::setting_refusal("TEST_THREADS", "0", "a positive integer"),
              "TEST_THREADS is `0`, should be a positive integer.");
    // The byte 0xFF can't occur in UTF-8, so the message shows U+FFFD in its place, which is EF BF
    // BD when encoded.
    EXPECT_EQ(runner::setting_refusal("GOLDEN_RETRIES", "\xff", "a whole number from 0 to 100"),
              "GOLDEN_RETRIES is `\xEF\xBF\xBD`, should be a whole number from 0 to 100.");
}

TEST(SettingsTableDeathTest, ReadingAVariableWithoutARowEndsTheProcess) {
    // Answers "1" for whatever name is asked, so the death below comes from the missing row and
    // not from an unset variable.
    const runner::EnvLookup env = [](const char*) { return std::optional<std::string>("1"); };
    // The statement runs in a child process, which is why the test can go on to the next check
    // after it.
    EXPECT_DEATH((void)runner::runner_setting("GOLDEN_TOOL_TIMEOUT", env), "without a row");
    EXPECT_EQ(runner::runner_setting("TEST_THREADS", env), std::optional<std::string>("1"));
}

}  // namespace
}  // namespace golden
