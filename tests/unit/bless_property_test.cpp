// Bless, then run: for random outputs that print a run's paths in every way a tool does, own
// placeholders' texts, literal placeholder texts, CRLF and stray bytes, what blessing writes
// matches the output it was made from, and the same output of a run with another home and
// another temporary folder. Seeded: a failure names its seed, and GOLDEN_PROPERTY_SEED=N runs
// that one case again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "base/text.hpp"
#include "scenario/stream_match.hpp"
#include "scenario/placeholders.hpp"

namespace golden {
namespace {

// What one run prints its paths as.
struct Run {
    std::string home;
    std::string tmp_as_set;  // TMPDIR as the environment spells it, with or without a slash
    Placeholders placeholders;
};

Run make_run(const std::string& tmp, const std::string& home_name, bool trailing_slash) {
    Run run;
    run.home = tmp + "/" + home_name;
    run.tmp_as_set = trailing_slash ? tmp + "/" : tmp;
    run.placeholders.paths = {
        {"[HOME]", Placeholders::path_forms(run.home)},
        {"[ROOT]", Placeholders::path_forms("/work/some project")},
        {"[TOOL]", Placeholders::path_forms("/work/some project/target/debug/vornik")},
        {"[TMP]", Placeholders::path_forms(run.tmp_as_set)},
    };
    run.placeholders.add_parent_steps();
    for (const auto& [name, pattern] : {std::pair{"[N]", "[0-9]+"}, std::pair{"[LEVEL]", "[A-Z]+"},
                                        std::pair{"[ID]", "id-[a-f0-9]{4}"}}) {
        run.placeholders.own.push_back(std::get<OwnPlaceholder>(run.placeholders.own_placeholder(name, pattern)));
    }
    return run;
}

// Pieces of output; "\x01" stands for the home, "\x02" for TMPDIR as set, "\x03" for the home's
// name. A path stands where no name character is before it (after a name it is part of that
// name), and TMPDIR is printed as a tool joins it: before a separator or where the path ends.
const std::vector<std::string> pieces = {
    " \x01", "=\x01", " \x02/", "'\x02 ", " \x02'", " \x01/../\x03/x", "file://\x01", "/\x01", "/", "-old", "2/x", ".bak", "...", "?", "/../", "file://", " ", " ", "  ",
    "[..]", "...", "[HOME]", "[[]", "[...]", "[N]", "[LEVEL]", "[", "]", "[x]", "42", "7", "ERROR", "ok", "id-beef",
    "\r", "\xff", "\xc3\xa9", "\t", "x", "=", "'", "\"", "[CWD]", "[TMP]/", "home ",
};

std::string render(const std::string& shape, const Run& run, const std::string& home_name) {
    std::string text;
    for (const char c : shape) {
        if (c == '\x01') {
            text += run.home;
        } else if (c == '\x02') {
            text += run.tmp_as_set;
        } else if (c == '\x03') {
            text += home_name;
        } else {
            text += c;
        }
    }
    return text;
}

std::string random_shape(std::mt19937_64& random) {
    std::string shape;
    const std::size_t lines = random() % 8;
    for (std::size_t line = 0; line < lines; ++line) {
        if (random() % 10 == 0) {
            shape += "...";
        } else {
            const std::size_t count = random() % 6;
            for (std::size_t i = 0; i < count; ++i) shape += pieces[random() % pieces.size()];
        }
        static const char* const endings[] = {"\n", "\r\n", "\r\r\n", "\n"};
        // The last line may have no line break.
        if (line + 1 < lines || random() % 3 != 0) shape += endings[random() % 4];
    }
    return shape;
}

void check_seed(std::uint64_t seed) {
    std::mt19937_64 random{seed};
    const bool slash_a = random() % 2 == 0;
    const bool slash_b = random() % 2 == 0;
    const Run a = make_run("/tmp/run-a", ".tmpAbc123", slash_a);
    const Run b = make_run("/var/tmp/other B", ".tmpXyz789", slash_b);
    const std::string shape = random_shape(random);
    const std::string output_a = runner::utf8_lossy(render(shape, a, ".tmpAbc123"));
    const std::string output_b = runner::utf8_lossy(render(shape, b, ".tmpXyz789"));
    const std::string blessed = a.placeholders.golden_form("", output_a);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", blessed:\n" + blessed);
    ASSERT_TRUE(a.placeholders.text_matches(blessed, output_a)) << "output:\n" << output_a;
    ASSERT_TRUE(b.placeholders.text_matches(blessed, output_b)) << "another run's output:\n" << output_b;
    EXPECT_EQ(blessed.find(".tmpAbc123"), std::string::npos) << "the home's name is written as a placeholder";
    EXPECT_EQ(blessed.find("run-a"), std::string::npos) << "the temporary folder is written as a placeholder";

    // Blessed again after a change: what it writes matches the new output, and the lines kept
    // still match theirs.
    std::string changed_shape = shape;
    const std::string extra = random_shape(random);
    changed_shape.insert(changed_shape.empty() ? 0 : random() % changed_shape.size(), extra);
    const std::string changed = runner::utf8_lossy(render(changed_shape, a, ".tmpAbc123"));
    const std::string again = a.placeholders.golden_form(blessed, changed);
    EXPECT_TRUE(a.placeholders.text_matches(again, changed)) << "re-blessed:\n" << again << "from:\n" << changed;
}

TEST(BlessProperty, WhatBlessingWritesMatchesAgainWithAnotherHomeAndTemporaryFolder) {
    if (const char* one = std::getenv("GOLDEN_PROPERTY_SEED")) {
        check_seed(std::strtoull(one, nullptr, 10));
        return;
    }
    for (std::uint64_t seed = 1; seed <= 3000 && !HasFatalFailure(); ++seed) check_seed(seed);
}

}  // namespace
}  // namespace golden
