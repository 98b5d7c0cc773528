// Golden text with placeholders: what each placeholder stands for, where a path counts as one,
// whole-line wildcards, line endings, and the golden form that blessing writes.
#include "scenario/placeholders.hpp"

#include <gtest/gtest.h>

#include "scenario/stream_match.hpp"

#include <algorithm>
#include <cctype>
#include <random>
#include <regex>
#include <string>
#include <variant>

namespace golden {
namespace {

// A run's paths as a Windows run prints them (native and slash form) and as a POSIX run does,
// with a project root whose name is a common word.
Placeholders sample() {
    // The paths are nested: the home lies inside the temporary folder and the tool inside the
    // root. So one piece of text can often be named in two ways, and the tests below depend on
    // which of them is chosen or accepted.
    Placeholders placeholders;
    placeholders.paths = {
        {"[HOME]", {"/tmp/.tmpAbc123", "C:\\Users\\me\\Temp\\.tmpAbc123", "C:/Users/me/Temp/.tmpAbc123"}},
        {"[ROOT]", {"/build"}},
        {"[TOOL]", {"/build/target/debug/vornik"}},
        {"[TMP]", {"/tmp", "C:\\Users\\me\\Temp", "C:/Users/me/Temp"}},
    };
    // own_placeholder returns either the placeholder or an error text. If it refused this one,
    // std::get would throw and end the calling test. It adds nothing by itself, which is why the
    // result is pushed here.
    placeholders.own.push_back(
        std::get<OwnPlaceholder>(placeholders.own_placeholder("[TIME]", "[0-9]{2}:[0-9]{2}:[0-9]{2}")));
    return placeholders;
}

// One golden text, one output and whether they match. The strings hold single lines where
// line_matches is tested and whole texts where text_matches is.
struct LineCase {
    const char* what;
    std::string golden;
    std::string actual;
    bool matches;
};

TEST(TextMatch, EachPlaceholderWithinALine) {
    // A path placeholder takes the path and any separators after it, but nothing else. That is why
    // "[ROOT] list" fails on the tool's path: after /build comes "/target", where the golden line
    // needs a blank. A literal blank likewise stands for exactly one blank, as the last row shows.
    const LineCase cases[] = {
        {"home", "created [HOME]/.nqr/ready", "created /tmp/.tmpAbc123/.nqr/ready", true},
        {"home, Windows native form", "created [HOME]\\.nqr", "created C:\\Users\\me\\Temp\\.tmpAbc123\\.nqr", true},
        {"home, Windows slash form", "created [HOME]/.nqr", "created C:/Users/me/Temp/.tmpAbc123/.nqr", true},
        {"another home", "created [HOME]/.nqr", "created /tmp/.tmpXyz789/.nqr", false},
        {"root", "in [ROOT]", "in /build", true},
        {"tool, the longer path inside the root", "ran [TOOL] list", "ran /build/target/debug/vornik list", true},
        {"the root where the tool is", "ran [ROOT] list", "ran /build/target/debug/vornik list", false},
        {"temporary folder", "[TMP]/x", "/tmp/x", true},
        {"the home as the temporary folder and its child", "[TMP]/.tmpAbc123", "/tmp/.tmpAbc123", true},
        {"own pattern", "at [TIME] done", "at 12:34:56 done", true},
        {"own pattern, not matched", "at [TIME] done", "at 12:34 done", false},
        {"a bracket that names nothing is literal", "[UNKNOWN] [x]", "[UNKNOWN] [x]", true},
        {"a literal bracket differs", "[UNKNOWN]", "x", false},
        {"literal text around placeholders", "[HOME] [TMP]", "/tmp/.tmpAbc123  /tmp", false},
    };
    const Placeholders placeholders = sample();
    for (const LineCase& c : cases) {
        EXPECT_EQ(placeholders.line_matches(c.golden, c.actual), c.matches) << c.what;
    }
}

// A temporary folder named "/build" must not turn "!**/build" into "!**[ROOT]"; what follows a
// path does not matter, so a home printed as "$HOME-old" is still the home.
TEST(TextMatch, APathOnlyWhereNoNameStandsBeforeIt) {
    // What decides is the character right before the path. A letter or a "*" could belong to a
    // longer name and rules the path out, while a blank, a quote, "=" or "/" does not. Nothing is
    // asked of the character after it, so "/buildbot" is [ROOT] followed by "bot".
    const LineCase cases[] = {
        {"at the start and end of the line", "[ROOT]", "/build", true},
        {"after a blank, before a separator", "cd [ROOT]/src", "cd /build/src", true},
        {"before a Windows separator", "[TMP]\\x", "C:\\Users\\me\\Temp\\x", true},
        {"in quotes", "'[ROOT]'", "'/build'", true},
        {"after an equals sign", "--dir=[ROOT]", "--dir=/build", true},
        {"before a full stop that ends the sentence", "left in [TMP].", "left in /tmp.", true},
        {"after a glob", "!**[ROOT]", "!**/build", false},
        {"followed by more of a name", "[ROOT]bot", "/buildbot", true},
        {"before an extension", "[TMP].txt", "/tmp.txt", true},
        {"after a name", "x[ROOT]", "x/build", false},
        {"after a URL's slashes", "file://[HOME]/log", "file:///tmp/.tmpAbc123/log", true},
        {"with a trailing separator", "in [TMP]", "in /tmp/", true},
        {"the home run on", "[HOME]-old [HOME]... [HOME]?", "/tmp/.tmpAbc123-old /tmp/.tmpAbc123... /tmp/.tmpAbc123?",
         true},
    };
    const Placeholders placeholders = sample();
    for (const LineCase& c : cases) {
        EXPECT_EQ(placeholders.line_matches(c.golden, c.actual), c.matches) << c.what;
    }
    EXPECT_EQ(placeholders.redacted_line("!**/build /buildbot /build. /tmp/ /tmp/x"),
              "!**/build [ROOT]bot [ROOT]. [TMP] [TMP]/x");
    EXPECT_EQ(placeholders.redacted_line("/tmp/.tmpAbc123-old file:///tmp/.tmpAbc123/log"),
              "[HOME]-old file://[HOME]/log");
}

TEST(TextMatch, AnyRunWithinOneLine) {
    // Several rows fail for a matcher that settles for the first place that looks right. In "done
    // at 12:00 at 12:00:01" the first "at " leads to no full time, so the search has to go on to
    // the second. In "///x" the path may take only two of the three separators, since the literal
    // "/x" needs the last. Two times in a row need 16 characters, and "12:00:012:00:02" has 15.
    const LineCase cases[] = {
        {"all of a line", "[..]", "anything at all", true},
        {"an empty line", "[..]", "", true},
        {"an empty run", "a[..]b", "ab", true},
        {"a run between", "a[..]b", "a 12 ms b", true},
        {"text after the last literal", "a[..]b", "a b c", false},
        {"several, the later literal found again", "a[..]b[..]c", "a-b-b-c", true},
        {"beside a placeholder", "[..] [HOME]/ready", "ok: /tmp/.tmpAbc123/ready", true},
        {"many runs on a long line", "[..]x[..]x[..]x[..]x[..]y", std::string(500, 'x'), false},
        {"a path last, separators after it", "[..] [HOME]/x", "in: /tmp/.tmpAbc123///x", true},
        {"a path last, a name before it", "[..] [HOME]/x", "in: a/tmp/.tmpAbc123/x", false},
        {"a path last, text after the literal", "[..] [HOME]/x", "in: /tmp/.tmpAbc123/xy", false},
        {"an own pattern after a run", "[..]at [TIME]", "done at 12:00 at 12:00:01", true},
        {"an own pattern after a run, cut short", "[..]at [TIME]", "done at 12:00:01 at 12:00", false},
        {"an own pattern after a run, a byte it does not take", "[..]at [TIME]", "done at 12:0a:01", false},
        {"the last part may not reach back before the run", "at [..] at [TIME]", "at 12:00:01", false},
        {"two own patterns after a run", "[..][TIME][TIME]", "x12:00:0112:00:02", true},
        {"two own patterns after a run, one short", "[..][TIME][TIME]", "x12:00:012:00:02", false},
        {"a path and an own pattern after a run", "[..] [HOME]/[TIME]", "in /tmp/.tmpAbc123//12:00:01", true},
        {"a path and an own pattern after a run, a name before", "[..][HOME]/[TIME]", "a/tmp/.tmpAbc123/12:00:01", false},
    };
    const Placeholders placeholders = sample();
    for (const LineCase& c : cases) {
        EXPECT_EQ(placeholders.line_matches(c.golden, c.actual), c.matches) << c.what;
    }
    // The same wildcard seen through text_matches, which splits both texts into lines first: one
    // golden line cannot account for two lines of output.
    EXPECT_TRUE(placeholders.text_matches("[..]\n", "a\n"));
    EXPECT_FALSE(placeholders.text_matches("[..]\n", "a\nb\n")) << "[..] never takes a line break";
}

TEST(TextMatch, WholeLinesLinesEndingsAndText) {
    // A line that is exactly "..." stands for any number of lines, including none. With two of
    // them the lines between must appear in order: in a, x, b, y, b, c the first takes x and the
    // second takes y and b. A missing final line break is forgiven, but an extra empty line is
    // not, and an empty text has no lines at all, which differs from one empty line.
    const LineCase cases[] = {
        {"... at the start", "...\nb\n", "a\nx\nb\n", true},
        {"... at the start, no lines", "...\nb\n", "b\n", true},
        {"... at the start, the last line differs", "...\nb\n", "b\nc\n", false},
        {"... in the middle, no lines", "a\n...\nc\n", "a\nc\n", true},
        {"... in the middle, lines", "a\n...\nc\n", "a\nb1\nb2\nc\n", true},
        {"... in the middle, the end missing", "a\n...\nc\n", "a\nb\n", false},
        {"... at the end", "a\n...\n", "a\nb\nc\n", true},
        {"... at the end, the first line differs", "a\n...\n", "x\n", false},
        {"... twice, in order", "a\n...\nb\n...\nc\n", "a\nx\nb\ny\nb\nc\n", true},
        {"... twice, out of order", "a\n...\nb\n...\nc\n", "a\nc\nb\n", false},
        {"a line of ... with more on it is literal", "a ...\n", "a b\n", false},
        {"CRLF output, LF golden file", "a\nb\n", "a\r\nb\r\n", true},
        {"LF output, CRLF golden file", "a\r\nb\r\n", "a\nb\n", true},
        {"no line break at the end", "a\nb\n", "a\nb", true},
        {"an empty line more", "a\n", "a\n\n", false},
        {"a carriage return inside a line", "ab\n", "a\rb\n", false},
        {"nothing against nothing", "", "", true},
        {"nothing against an empty line", "", "\n", false},
        // Decoded output shows each invalid sequence as U+FFFD.
        {"text that was not UTF-8", "k\xEF\xBF\xBD\n", "k\xEF\xBF\xBD\n", true},
        {"text that was not UTF-8, by a wildcard", "k[..]\n", "k\xEF\xBF\xBD\n", true},
    };
    const Placeholders placeholders = sample();
    for (const LineCase& c : cases) {
        EXPECT_EQ(placeholders.text_matches(c.golden, c.actual), c.matches) << c.what;
    }
}

TEST(TextMatch, RedactionWritesTheLongestKnownPathAndOwnPatterns) {
    // Where two names fit, the longest path wins. The home could also be written as
    // [TMP]/.tmpAbc123, and matching would accept that, but it would leave the random folder name
    // in the golden file and fail on the next run.
    const Placeholders placeholders = sample();
    const struct {
        std::string line;
        std::string redacted;
    } cases[] = {
        {"created /tmp/.tmpAbc123/.nqr at 12:00:01", "created [HOME]/.nqr at [TIME]"},
        {"cd /build && /build/target/debug/vornik", "cd [ROOT] && [TOOL]"},
        {"/tmp/other", "[TMP]/other"},
        {"C:\\Users\\me\\Temp\\.tmpAbc123\\x C:/Users/me/Temp/y", "[HOME]\\x [TMP]/y"},
        {"nothing known", "nothing known"},
    };
    for (const auto& c : cases) EXPECT_EQ(placeholders.redacted_line(c.line), c.redacted) << c.line;
}

// What blessing writes: the golden text's own lines wherever they still match, so a second
// blessing after a change touches only the changed lines.
TEST(TextMatch, GoldenFormKeepsWhatStillMatches) {
    // Each row gives the old golden text, the new output and the text blessing should write. An
    // empty golden text means a new file, where each line is made from the output alone. The form
    // has LF endings even if the golden text or the output had CRLF.
    const struct {
        const char* what;
        std::string golden;
        std::string actual;
        std::string form;
    } cases[] = {
        {"a new file: known paths and own patterns as placeholders, LF endings", "",
         "created /tmp/.tmpAbc123/x\r\nat 09:08:07\r\n", "created [HOME]/x\nat [TIME]\n"},
        {"a [..] kept when another line changes", "header [..]\nline 2\nfooter [..]\n",
         "header v1.2\nline two\nfooter 3 s\n", "header [..]\nline two\nfooter [..]\n"},
        {"a ... kept, the line before it changed", "start [..]\n...\nend\n", "begin\nx\ny\nend\n",
         "begin\n...\nend\n"},
        {"a ... kept where it stands for no line now", "a\n...\nb\n", "a\nnew\n", "a\n...\nnew\n"},
        {"a line inserted between kept ones", "one [..]\nthree [..]\n", "one 1\ntwo\nthree 3\n",
         "one [..]\ntwo\nthree [..]\n"},
        {"a golden line the output no longer has", "a\nb [..]\nc\n", "a\nc\n", "a\nc\n"},
        {"a match is the golden text's own lines", "a [..]\r\n", "a b\n", "a [..]\n"},
    };
    const Placeholders placeholders = sample();
    for (const auto& c : cases) {
        const std::string form = placeholders.golden_form(c.golden, c.actual);
        EXPECT_EQ(form, c.form) << c.what;
        // The second check is the rule blessing must keep whatever the alignment chose: a file
        // just blessed passes against the output it came from.
        EXPECT_TRUE(placeholders.text_matches(form, c.actual)) << c.what << ": the form matches what it was made from";
    }
}

// Too long to align at the least cost, changed at its first line and in its middle: still only
// the changed lines are written afresh.
TEST(TextMatch, GoldenFormOfALongTextKeepsWhatStillMatches) {
    std::string golden;
    std::string actual;
    std::string form;
    for (int line = 0; line < 2500; ++line) {
        const std::string n = std::to_string(line);
        golden += "item " + n + " took [..] ms\n";
        // These two lines no longer fit their golden lines, so they are written from the output,
        // with the home path turned into [HOME]. The other item lines have to come back with
        // "[..]" and not with the number that was printed.
        if (line == 0 || line == 1200) {
            actual += "item " + n + " failed in /tmp/.tmpAbc123\n";
            form += "item " + n + " failed in [HOME]\n";
        } else {
            actual += "item " + n + " took " + std::to_string(line % 7) + " ms\n";
            form += "item " + n + " took [..] ms\n";
        }
        // One additional line shifts the remaining 99 golden lines by one against the output, so
        // comparing line N with line N would lose their wildcards.
        if (line == 2400) {
            actual += "a line more\n";
            form += "a line more\n";
        }
    }
    const Placeholders placeholders = sample();
    EXPECT_EQ(placeholders.golden_form(golden, actual), form);
}

TEST(TextMatch, OwnPlaceholdersAreNamedAndMatchSomething) {
    const Placeholders taken = sample();
    // These errors are compared in full, since the name and the pattern are quoted back to whoever
    // wrote them. [HOME] is taken by a path and [TIME] by an own pattern, so both lists are
    // searched for the name.
    const struct {
        std::string name;
        std::string pattern;
        std::string error;
    } refused[] = {
        {"TIME", "x", "the placeholder `TIME` is no name in brackets of capitals, digits and underscores"},
        {"[time]", "x", "the placeholder `[time]` is no name in brackets of capitals, digits and underscores"},
        {"[..]", "x", "the placeholder `[..]` is no name in brackets of capitals, digits and underscores"},
        {"[HOME]", "x", "the placeholder `[HOME]` is taken"},
        {"[TIME]", "x", "the placeholder `[TIME]` is taken"},
        {"[PID]", "[0-9]*", "the pattern `[0-9]*` of `[PID]` matches the empty text"},
    };
    for (const auto& c : refused) {
        // taken is const and stays unchanged, so each row is judged against the same set of names
        // and the rows do not affect one another.
        const auto made = taken.own_placeholder(c.name, c.pattern);
        ASSERT_TRUE(std::holds_alternative<std::string>(made)) << c.name;
        EXPECT_EQ(std::get<std::string>(made), c.error);
    }
    // Patterns that can match only empty text, or a position, and what the matcher does not have.
    for (const char* pattern : {"([0-9]", "\\b", "(?=[0-9])", "[0-9.]*(?= ms)", "^x", "x$", "(a)\\1", "a{3,1}"}) {
        // Only the start of the message is compared, which shows that the refusal is about the
        // pattern and not about the name; [PID] itself is free and well formed.
        const auto made = taken.own_placeholder("[PID]", pattern);
        ASSERT_TRUE(std::holds_alternative<std::string>(made)) << pattern;
        EXPECT_TRUE(std::get<std::string>(made).starts_with("the pattern `" + std::string{pattern} + "` of `[PID]` "))
            << std::get<std::string>(made);
    }
    // Repeats, groups without capture, classes and counted repeats are accepted, as each of these
    // patterns needs at least one character.
    for (const char* pattern : {"[0-9]+", "(?:ab|c)+?", "\\d{2}:\\d{2}", "[^ ]+", "x{2,}", "v[0-9.]+-[a-f0-9]{7}"}) {
        EXPECT_TRUE(std::holds_alternative<OwnPlaceholder>(taken.own_placeholder("[PID_2]", pattern))) << pattern;
    }

    // Unlike a path, an own placeholder may follow a name directly: "xid42" becomes "x[ID]". In
    // "xid42id7" the first [ID] ends after 42, because the digits of the pattern cannot take the
    // next "i".
    Placeholders with_id = taken;
    with_id.own.push_back(std::get<OwnPlaceholder>(taken.own_placeholder("[ID]", "id[0-9]+")));
    EXPECT_TRUE(with_id.line_matches("x [ID]", "x id42"));
    EXPECT_TRUE(with_id.line_matches("x[ID][ID]", "xid42id7"));
    EXPECT_FALSE(with_id.line_matches("x [ID]", "x id"));
    EXPECT_EQ(with_id.redacted_line("x id42 xid42"), "x [ID] x[ID]");
}

}  // namespace
}  // namespace golden

namespace golden {
namespace {

// The sample with more own patterns. They are added one at a time, so each name is checked against
// those before it, and a refused one throws from std::get.
Placeholders with_own(std::initializer_list<std::pair<const char*, const char*>> patterns) {
    Placeholders placeholders = sample();
    for (const auto& [name, pattern] : patterns) {
        placeholders.own.push_back(std::get<OwnPlaceholder>(placeholders.own_placeholder(name, pattern)));
    }
    return placeholders;
}

// Each row an output that blessing once wrote into a file the next run failed.
TEST(TextMatch, BlessedFilesMatchTheOutputTheyWereMadeFrom) {
    // These two patterns can collide. If [N] were applied to text that already held [T1], it would
    // find the 1 in the name and write [T[N]]. The expected "[T1] [N]" shows that a name, once
    // written, is not searched again.
    Placeholders own = with_own({{"[T1]", "T1-[a-z]+"}, {"[N]", "[0-9]+"}});
    // Needed for the row with "/tmp/.tmpAbc123/../.tmpAbc123/x", where a path that leaves the home
    // and comes back counts as the home in one piece and gives "[HOME]/x".
    own.add_parent_steps();
    // In the blessed text "[[]" stands for one literal "[", and a line "[...]" for a literal line
    // of three dots. The output "[[]" must therefore become "[[][]", as it would otherwise be read
    // as a single bracket. "[x]" names nothing and needs no escape. A line "a" plus a carriage
    // return is written with a second one before the line feed, because the reader takes one as
    // part of the line ending.
    const struct {
        const char* what;
        std::string output;
        std::string blessed;
    } cases[] = {
        {"an own pattern never runs over a placeholder's name", "home /tmp/.tmpAbc123\n", "home [HOME]\n"},
        {"nor over another own placeholder's", "T1-abc 42\n", "[T1] [N]\n"},
        {"a literal [..] and ... are escaped", "a [..] b\n...\n[HOME] [x] [T1] [[]\n",
         "a [[]..] b\n[...]\n[[]HOME] [x] [[]T[N]] [[][]\n"},
        {"a line that ends in a carriage return", "a\r\r\nb\r\n", "a\r\r\nb\n"},
        {"the home run on into other text", "/tmp/.tmpAbc123-old /tmp/.tmpAbc123/../.tmpAbc123/x\n",
         "[HOME]-old [HOME]/x\n"},
        {"an empty output", "", ""},
    };
    for (const auto& c : cases) {
        // An empty golden text leaves nothing to keep, so this is the form made from the output
        // alone. It is then read back against the same output.
        const std::string blessed = own.golden_form("", c.output);
        EXPECT_EQ(blessed, c.blessed) << c.what;
        EXPECT_TRUE(own.text_matches(blessed, c.output)) << c.what;
    }
    // The escapes stand for their text only.
    EXPECT_FALSE(own.text_matches("a [[]..] b\n[...]\n", "a xyz b\nq\n"));
    EXPECT_TRUE(own.text_matches("a [[]..] b\n[...]\n", "a [..] b\n...\n"));
}

// Blessing again after a change writes the changed lines only: a golden line the output still
// shows is kept, and a hand-written "..." stays where its neighbours still match.
TEST(TextMatch, BlessingAgainChangesOnlyWhatChanged) {
    const Placeholders placeholders = sample();
    // A "..." lives on through the lines around it. With neither "a" nor "b" left in the output,
    // it goes too and the new lines are written out. When Q is gone from between two of them,
    // those two have nothing left to separate and become one.
    const struct {
        const char* what;
        std::string golden;
        std::string actual;
        std::string form;
    } cases[] = {
        {"a line before a kept one", "A\n...\nZ\n", "NEW\nA\nb1\nb2\nZ\n", "NEW\nA\n...\nZ\n"},
        {"an output that changed completely", "a\n...\nb\n", "x\ny\nz\n", "x\ny\nz\n"},
        {"a [..] kept beside a change", "took [..] ms\n...\nend\n", "took 3 ms\nnew\nx\nend\n",
         "took [..] ms\n...\nend\n"},
        {"a changed line between two ...", "A\n...\nM\n...\nZ\n", "A\nb\nM2\nc\nZ\n", "A\n...\nM2\n...\nZ\n"},
        {"changed lines between ..., one gone", "A\n...\nM [..]\n...\nQ\n...\nZ\n", "A\nM 1 x\nc\nZ\n",
         "A\n...\nM [..]\n...\nZ\n"},
    };
    for (const auto& c : cases) {
        const std::string form = placeholders.golden_form(c.golden, c.actual);
        EXPECT_EQ(form, c.form) << c.what;
        EXPECT_TRUE(placeholders.text_matches(form, c.actual)) << c.what;
    }
}

// Where two long texts first differ, as "line N: A | B"; empty when they are the same. A failure
// names that line, not a diff of 100,000 lines, which would take the machine's memory.
std::string first_difference(const std::string& written, const std::string& expected) {
    if (written == expected) return "";
    // The form with four iterators stops at the end of the shorter text, so a text that is only
    // the beginning of the other is handled too. The difference is then at the place where the
    // shorter one ends.
    const auto at = std::mismatch(written.begin(), written.end(), expected.begin(), expected.end());
    const auto offset = static_cast<std::size_t>(at.first - written.begin());
    const std::size_t start = offset == 0 ? std::string::npos : written.rfind('\n', offset - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    // One start serves both texts, since they are equal up to the difference. It is never past the
    // end of either, so substr cannot throw; a text that ends there shows as an empty line.
    const auto line_at = [from](const std::string& text) { return text.substr(from, text.find('\n', from) - from); };
    return "line " + std::to_string(std::count(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(from), '\n') + 1) +
           ": " + line_at(written) + " | " + line_at(expected);
}

TEST(TextMatch, BlessingAgainOnALongTextWithBlocksChangesOneLine) {
    std::string golden;
    std::string actual;
    std::string form;
    // Comparing each golden line with each output line would take 100,000 times 100,000 steps, so
    // this can only end in reasonable time if the alignment avoids that. Each of the three "..."
    // stands for one skipped line, and the single change comes right after the second.
    for (int line = 0; line < 100000; ++line) {
        const std::string n = std::to_string(line);
        if (line == 20000 || line == 50000 || line == 80000) {
            golden += "...\n";
            form += "...\n";
            actual += "skipped " + n + "\n";
            continue;
        }
        golden += "item " + n + " took [..] ms\n";
        form += line == 50001 ? "item 50001 failed in [HOME]\n" : "item " + n + " took [..] ms\n";
        actual += line == 50001 ? "item 50001 failed in /tmp/.tmpAbc123\n" : "item " + n + " took 4 ms\n";
    }
    const Placeholders placeholders = sample();
    // Makes sure the two really differ. If they matched, the golden lines could simply be written
    // back and nothing would have been aligned.
    EXPECT_FALSE(placeholders.text_matches(golden, actual));
    EXPECT_EQ(first_difference(placeholders.golden_form(golden, actual), form), "");

    // Blocks that stand for many lines, and a change right before one: the lines after it are
    // found again however far on they are, and both blocks stay.
    std::string long_golden;
    std::string changed;
    std::string long_form;
    for (int line = 0; line < 100000; ++line) {
        const std::string text = "line " + std::to_string(line) + "\n";
        changed += line == 999 ? "changed\n" : text;
        if ((line >= 1000 && line < 2000) || (line >= 40000 && line < 45000)) {
            // The "..." is written once, at the first line of each block; the other lines of the
            // block exist only in the output.
            if (line == 1000 || line == 40000) {
                long_golden += "...\n";
                long_form += "...\n";
            }
            continue;
        }
        long_golden += text;
        long_form += line == 999 ? "changed\n" : text;
    }
    EXPECT_EQ(first_difference(placeholders.golden_form(long_golden, changed), long_form), "");

    // A block of lines added and another removed, farther apart than the nearby search looks:
    // every golden line the output still shows is kept with its "[..]".
    std::string moved_golden;
    std::string moved;
    std::string moved_form;
    for (int line = 0; line < 100000; ++line) {
        const std::string n = std::to_string(line);
        // From here on the output runs 300 lines ahead of the golden text, until the lines removed
        // at 60000 bring the two back into step. Pairing lines by number would therefore go wrong
        // for the 10,000 golden lines in between.
        if (line == 50000) {
            for (int added = 0; added < 300; ++added) {
                moved += "added " + std::to_string(added) + "\n";
                moved_form += "added " + std::to_string(added) + "\n";
            }
        }
        moved_golden += "item " + n + " took [..] ms\n";
        // Dropped from the output and from the expected form, but already added to the golden text
        // above.
        if (line >= 60000 && line < 60300) continue;
        moved += "item " + n + " took 4 ms\n";
        moved_form += "item " + n + " took [..] ms\n";
    }
    EXPECT_EQ(first_difference(placeholders.golden_form(moved_golden, moved), moved_form), "");

    // More lines added right after a changed one than the nearby search looks, with a change at
    // the end too: the golden lines beside the added ones keep their "[..]".
    std::string added_golden;
    std::string added;
    std::string added_form;
    for (int line = 0; line < 3000; ++line) {
        const std::string n = std::to_string(line);
        added_golden += "item " + n + " took [..] ms\n";
        // The first word changes, so "item 0 took [..] ms" no longer fits and the line is written
        // afresh with its printed number. With the last line changed as well, the two texts share
        // neither a beginning nor an end that could be set aside before aligning.
        const bool changed_line = line == 0 || line == 2999;
        added += (changed_line ? "changed " : "item ") + n + " took 4 ms\n";
        added_form += changed_line ? "changed " + n + " took 4 ms\n" : "item " + n + " took [..] ms\n";
        if (line == 0) {
            for (int more = 0; more < 100; ++more) {
                added += "added " + std::to_string(more) + "\n";
                added_form += "added " + std::to_string(more) + "\n";
            }
        }
    }
    EXPECT_EQ(first_difference(placeholders.golden_form(added_golden, added), added_form), "");

    // Many "..." whose next lines the output no longer has: each would read the rest of the
    // output for each of those lines. The form still matches the output it was made from.
    std::string dots_golden;
    std::string dots;
    for (int line = 0; line < 20000; ++line) {
        const std::string n = std::to_string(line);
        // Each group of 40 lines has a "...", then 30 lines the output lacks, then 10 it still
        // has. That makes 500 of these blocks and 15,000 missing lines over the whole text.
        if (line % 40 == 0) dots_golden += "...\n";
        dots_golden += line % 40 < 30 ? "gone " + n + "\n" : "item " + n + " took [..] ms\n";
        dots += "item " + n + " took 4 ms\n";
    }
    const std::string dots_form = placeholders.golden_form(dots_golden, dots);
    // No exact form is demanded here, only that it matches its output and that an early line still
    // shown, number 39, keeps its "[..]".
    EXPECT_TRUE(placeholders.text_matches(dots_form, dots));
    EXPECT_NE(dots_form.find("item 39 took [..] ms\n"), std::string::npos);
}

// Inputs that once took minutes or overflowed the stack: they end, with the right answer.
TEST(TextMatch, LongLinesAndManyPlacesEndWithTheRightAnswer) {
    // [W] takes a run of lower-case letters of any length, so a long word can be split into names
    // in a huge number of ways.
    const Placeholders placeholders = with_own({{"[W]", "[a-z]+"}});
    const std::string xs(32 * 1024, 'x');
    // The golden line has no place for its final "y", yet each of the 32,768 characters fits the
    // "x" before it. Trying each split would take time that grows with the square of the length or
    // worse.
    EXPECT_FALSE(placeholders.line_matches("[..]x[..]y", xs));
    EXPECT_TRUE(placeholders.line_matches("[..]x[..]x", xs));
    // Blanks only: each of them fits the literal blanks between the wildcards, and the answer is
    // known only once "done" is not found at the end.
    EXPECT_FALSE(placeholders.line_matches("[..] [..] done", std::string(80 * 1024, ' ')));
    const std::string letters(10000, 'q');
    // One own pattern takes 10,000 characters in a single match, a length at which a matcher that
    // calls itself for each character may run out of stack.
    EXPECT_TRUE(placeholders.line_matches("[W]", letters));
    const std::string blessed_letters = placeholders.golden_form("", letters);
    EXPECT_TRUE(placeholders.text_matches(blessed_letters, letters));
    // One name for the run: a name per piece would make the next match split it every way.
    EXPECT_EQ(blessed_letters, "[W]\n");
    // The digit is outside [a-z], so it stays literal and splits the text into two runs, each
    // written as one name however long it is.
    EXPECT_EQ(placeholders.golden_form("", std::string(300, 'q') + "1" + std::string(20, 'q')), "[W]1[W]\n");
    // A pattern that matches one character, or a long run once it ends: the run is one name.
    const Placeholders run_or_one = with_own({{"[P]", "a+b|a"}});
    // At each "a" both halves of the pattern could fit: a single "a", or the whole run up to the
    // "b". The expected text has the 1001 characters as one [P], then the lone "a" after the blank
    // as another.
    const std::string run = std::string(1000, 'a') + "b a";
    EXPECT_EQ(run_or_one.golden_form("", run), "[P] [P]\n");
    EXPECT_TRUE(run_or_one.text_matches("[P] [P]\n", run));
    std::string homes;
    // 7000 times 16 characters, so one line of 112,000 with a known path at each step.
    for (int i = 0; i < 7000; ++i) homes += " /tmp/.tmpAbc123";
    const std::string blessed_homes = placeholders.golden_form("", homes);
    EXPECT_TRUE(placeholders.text_matches(blessed_homes, homes));
    // No home may be left unredacted anywhere along the line, not even near its end.
    EXPECT_EQ(blessed_homes.find(".tmpAbc123"), std::string::npos);
    // A block that finds no place among many lines.
    std::string block_golden = "start\n...\n";
    // These 300 lines fit nearly anywhere in the numbered lines below, and only "absent" after
    // them decides. A plain search would compare up to 300 lines for each of about 100,000 starts
    // before it gives up.
    for (int i = 0; i < 300; ++i) block_golden += "line [..]\n";
    block_golden += "absent\n...\nend\n";
    std::string many = "start\n";
    for (int i = 0; i < 100000; ++i) many += "line " + std::to_string(i) + "\n";
    // The last four characters are this line, which the second check cuts off to put "absent"
    // before it. The block then fits only at the final 300 numbered lines, and the second "..."
    // stands for no lines.
    many += "end\n";
    EXPECT_FALSE(placeholders.text_matches(block_golden, many));
    // The same block found at last, after many starts that each went a long way.
    EXPECT_TRUE(placeholders.text_matches(block_golden, many.substr(0, many.size() - 4) + "absent\nend\n"));
}

TEST(TextMatch, AMatchInProgressEndsWhenAskedToStop) {
    Placeholders placeholders = sample();
    // The hook is asked while a match is under way. This one says stop the first time, so the
    // match must not run to its end.
    placeholders.stop = [] { return true; };
    std::string long_text;
    for (int i = 0; i < 20000; ++i) long_text += "line " + std::to_string(i) + " /tmp/.tmpAbc123\n";
    // No line of the text ends in " x", so without the hook the search would go through all 20,000
    // lines and answer false. Stopping is reported by an exception, so a caller cannot mistake it
    // for a text that differs.
    EXPECT_THROW((void)placeholders.text_matches("...\n[..] [HOME] x\n...\n", long_text), MatchStopped);
}

}  // namespace
}  // namespace golden



namespace golden {
namespace {

// A plain reference for one golden line, tried every way over short lines: each part of the
// golden line against every stretch of the line that could be it.
struct RefPart {
    // The kind says which field counts. The index refers to the paths of the placeholders for a
    // path, and to the list of patterns for an own one; for a wildcard neither field is read.
    enum Kind { literal, any, path, own } kind;
    std::string text;    // literal
    std::size_t index;   // path, own
};

// Whether a character before a path makes it part of a longer name. The parameter is unsigned
// because std::isalnum is undefined for negative values. Bytes from 0x80 up count as name
// characters, so a path right after an accented letter in UTF-8 is not recognised. "/" is not
// among them, which lets a path follow the slashes of a URL.
bool ref_name_char(unsigned char c) {
    return c >= 0x80 || std::isalnum(c) || std::string_view{"_-.~*?!@+%$#"}.find(static_cast<char>(c)) != std::string_view::npos;
}

// Works from the parts themselves and not from the golden text, so it shares no parsing with the
// code under test. It goes through the parts in order and notes each place in the line where the
// parts so far could end; the line matches if its end is among those after the last part.
bool ref_matches(const std::vector<RefPart>& parts, const Placeholders& placeholders,
                 const std::vector<std::regex>& own, std::string_view line) {
    // reach[i]: the places the first i parts can end at.
    std::vector<std::vector<bool>> reach(parts.size() + 1, std::vector<bool>(line.size() + 1, false));
    // Before the first part the only place reached is the start of the line, so the match is
    // anchored there.
    reach[0][0] = true;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const RefPart& part = parts[i];
        for (std::size_t from = 0; from <= line.size(); ++from) {
            if (!reach[i][from]) continue;
            // Starts at from itself, so that a wildcard can take an empty stretch, and includes
            // the line's size, so that a part can reach the end.
            for (std::size_t to = from; to <= line.size(); ++to) {
                const std::string_view stretch = line.substr(from, to - from);
                bool fits = false;
                switch (part.kind) {
                    case RefPart::literal: fits = stretch == part.text; break;
                    case RefPart::any: fits = true; break;
                    case RefPart::path:
                        // Leaves the switch with fits still false: after a name character no
                        // stretch starting here can be a path.
                        if (from > 0 && ref_name_char(static_cast<unsigned char>(line[from - 1]))) break;
                        for (const std::string& form : placeholders.paths[part.index].forms) {
                            // Used for the path alone. Literals and own patterns keep their case
                            // even when file names ignore it.
                            const auto same = [&](char a, char b) {
                                return placeholders.ignore_case ? std::tolower(static_cast<unsigned char>(a)) ==
                                                                      std::tolower(static_cast<unsigned char>(b))
                                                                : a == b;
                            };
                            // The size is checked first because std::equal reads as many
                            // characters from the stretch as the form has. The continue below goes
                            // on to the path's next form.
                            if (stretch.size() < form.size() ||
                                !std::equal(form.begin(), form.end(), stretch.begin(), same)) {
                                continue;
                            }
                            // After the path only separators may follow in the stretch: with the
                            // form "/t/h" the stretch "/t/h//" fits and "/t/hx" does not. An empty
                            // rest also gives npos and fits.
                            const std::string_view rest = stretch.substr(form.size());
                            fits = fits || rest.find_first_not_of("/\\") == std::string_view::npos;
                        }
                        break;
                    case RefPart::own:
                        // regex_match needs the whole stretch to fit, and each possible stretch is
                        // tried, so for "a+b|a" the line "aab" yields both "a" and "aab" as
                        // possible ends.
                        fits = std::regex_match(stretch.begin(), stretch.end(), own[part.index]);
                        break;
                }
                if (fits) reach[i + 1][to] = true;
            }
        }
    }
    return reach[parts.size()][line.size()];
}

TEST(TextMatch, EachLineMatchesAsAPlainReferenceSaysOverManyShortLines) {
    // The same nesting as in the sample, in a few characters: the home is inside the temporary
    // folder and has a second form that steps out and back in.
    Placeholders placeholders;
    placeholders.paths = {{"[HOME]", {"/t/h", "/t/h/../h"}}, {"[TMP]", {"/t"}}};
    const std::vector<std::pair<std::string, std::string>> own_patterns = {
        {"[N]", "[0-9]+"}, {"[P]", "a+b|a"}, {"[Q]", "(ab)*c"}};
    // Filled in step with the placeholders' own list, so one index means the same pattern in own,
    // in own_patterns and in placeholders.own.
    std::vector<std::regex> own;
    for (const auto& [name, pattern] : own_patterns) {
        placeholders.own.push_back(std::get<OwnPlaceholder>(placeholders.own_placeholder(name, pattern)));
        own.emplace_back(pattern, std::regex::ECMAScript);
    }
    // None of these contains a bracket, a dot or a line break, so joined literals cannot form a
    // placeholder, an escape or a "..." by accident and the parts describe the golden line
    // exactly.
    const std::vector<std::string> literals = {"a", "b", "c", "1", "/", "x", " ", "-", "ab", "/h"};
    // Pieces picked to sit near the rules: "x/t" has a path after a name character, "//" offers
    // repeated separators, and "/T/H" is the home only where case is ignored.
    const std::vector<std::string> printed = {"a", "b", "c", "1", "12", "/", "//", "x", " ", "-", "/t", "/t/h", "ab",
                                              "/t/h/../h", "x/t", "/T/H"};
    // A fixed seed gives the same 30,000 cases on each run, so a failure can be repeated. The
    // remainder is used for picking because the standard does not fix the results of its
    // distributions.
    std::mt19937 random{20270104};
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int round = 0; round < 30000; ++round) {
        // A third of the rounds as where file names ignore case.
        placeholders.ignore_case = round % 3 == 0;
        std::vector<RefPart> parts;
        std::string golden;
        std::string instance;  // a line made from the parts, often one they match
        const std::size_t count = 1 + pick(5);
        for (std::size_t i = 0; i < count; ++i) {
            switch (pick(4)) {
                case 0: {
                    const std::string& text = literals[pick(literals.size())];
                    // Neighbouring literals are joined into one part, since nothing separates them
                    // in the golden line either.
                    if (!parts.empty() && parts.back().kind == RefPart::literal) {
                        parts.back().text += text;
                    } else {
                        parts.push_back({RefPart::literal, text, 0});
                    }
                    golden += text;
                    instance += text;
                    break;
                }
                case 1:
                    parts.push_back({RefPart::any, {}, 0});
                    golden += "[..]";
                    instance += printed[pick(printed.size())];
                    break;
                case 2: {
                    const std::size_t index = pick(placeholders.paths.size());
                    parts.push_back({RefPart::path, {}, index});
                    golden += placeholders.paths[index].name;
                    // The remainder handles a path with a single form: [TMP] gives 0 whatever was
                    // drawn, while [HOME] gives either of its two.
                    instance += placeholders.paths[index].forms[pick(2) % placeholders.paths[index].forms.size()];
                    break;
                }
                default: {
                    const std::size_t index = pick(own.size());
                    parts.push_back({RefPart::own, {}, index});
                    golden += own_patterns[index].first;
                    // One text per pattern, in the order of own_patterns: "12" for the digits,
                    // "aab" for [P] and "ababc" for [Q].
                    instance += std::vector<std::string>{"12", "aab", "ababc"}[index];
                    break;
                }
            }
        }
        std::string line;
        // Half of the rounds start from a line built to fit, as purely random pieces would seldom
        // match and would mostly test refusals.
        if (pick(2) == 0) {
            line = instance;
            // One change in three: a piece put in, or a character left out.
            if (pick(3) == 0 && !line.empty()) line.erase(pick(line.size()), 1);
            // One more than the size, so a piece can also go in after the last character, and an
            // empty line still leaves one place to pick.
            if (pick(3) == 0) line.insert(pick(line.size() + 1), printed[pick(printed.size())]);
        } else {
            // Between none and five pieces, so empty lines occur here as well.
            for (std::size_t i = pick(6); i-- > 0;) line += printed[pick(printed.size())];
        }
        // The two answers must agree in both directions. The first difference ends the test and
        // shows the golden line and the line it was tried on.
        ASSERT_EQ(placeholders.line_matches(golden, line), ref_matches(parts, placeholders, own, line))
            << "golden \"" << golden << "\", line \"" << line << "\"";
    }
}

}  // namespace
}  // namespace golden
