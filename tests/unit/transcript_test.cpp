// The texts of the failure transcript: the line diff's hunks and the cut of long streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "tool/line_diff.hpp"
#include "tool/transcript.hpp"

namespace {

using golden::line_diff;
using golden::stream_text;

// Lines "1\n" to "N\n", with the lines in `changed` given an "x" after their number.
std::string numbered(int count, std::initializer_list<int> changed = {}) {
    std::string text;
    for (int line = 1; line <= count; ++line) {
        text += std::to_string(line);
        // The mark goes in before the line break, so a changed line differs in text but the number
        // of lines stays the same: numbered(20, {10}) has "10x\n" where numbered(20) has "10\n".
        if (std::find(changed.begin(), changed.end(), line) != changed.end()) text += 'x';
        text += '\n';
    }
    return text;
}

TEST(Transcript, LineDiffHunks) {
    const struct {
        const char* what;
        std::string expected;
        std::string actual;
        // A hunk header holds the first line and the line count of each side; an empty side reads
        // 0,0, and equal texts give no header at all.
        std::string diff;
    } cases[] = {
        {"equal", "a\nb\n", "a\nb\n", ""},
        {"a carriage return stays visible", "IDENTITY\tSTATUS\n", "IDENTITY\tSTATUS\r\n",
         "@@ -1,1 +1,1 @@\n-IDENTITY\tSTATUS\n+IDENTITY\tSTATUS\\r\n"},
        {"a missing final line break", "a\nb\n", "a\nb",
         "@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ no line break at the end\n"},
        {"nothing expected", "", "x\n", "@@ -0,0 +1,1 @@\n+x\n"},
        {"an insertion keeps the lines around it", "a\nb\nc\n", "a\nX\nb\nc\n", "@@ -1,3 +1,4 @@\n a\n+X\n b\n c\n"},
        {"far apart: two hunks with three lines of context", numbered(20), numbered(20, {2, 18}),
         "@@ -1,5 +1,5 @@\n 1\n-2\n+2x\n 3\n 4\n 5\n@@ -15,6 +15,6 @@\n 15\n 16\n 17\n-18\n+18x\n 19\n 20\n"},
        {"close together: one hunk", numbered(20), numbered(20, {5, 11}),
         "@@ -2,13 +2,13 @@\n 2\n 3\n 4\n-5\n+5x\n 6\n 7\n 8\n 9\n 10\n-11\n+11x\n 12\n 13\n 14\n"},
        {"control characters escaped, invalid UTF-8 shown lossily", "k\n", "k\x1b[0m\xff\n",
         "@@ -1,1 +1,1 @@\n-k\n+k\\u{1b}[0m\xEF\xBF\xBD\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(line_diff(c.expected, c.actual), c.diff) << c.what;
}

// The bounds a diff is given are the ones it keeps: its context and how much of it shows.
TEST(Transcript, ABoundedDiffKeepsItsOptionsContextAndShownPart) {
    // Far above the 52 bytes of the changed text, so neither bound cuts anything unless a case
    // lowers it.
    const std::size_t whole = 1 << 20;
    EXPECT_EQ(golden::bounded_line_diff(numbered(20), numbered(20, {10}), numbered(20, {10}).size(),
                                        {.context = 1, .compared = whole, .shown = whole}),
              "@@ -9,3 +9,3 @@\n 9\n-10\n+10x\n 11\n");
    // 32 bytes of diff; the first two whole lines fit in 20.
    EXPECT_EQ(golden::bounded_line_diff(numbered(20), numbered(20, {10}), numbered(20, {10}).size(),
                                        {.context = 1, .compared = whole, .shown = 20}),
              "@@ -9,3 +9,3 @@\n 9\n  [13 bytes left out]\n");
}

TEST(Transcript, StreamsAreCutOnACharacterBoundaryWithTheRestCounted) {
    const struct {
        const char* what;
        // A std::string rather than a C string, because one row holds a NUL: its length of 13 is
        // passed explicitly, or the bytes would end at that NUL.
        std::string bytes;
        // Counts bytes of the stream, not of the text shown: with 3, "abcdef\n" keeps "abc" behind
        // its uncounted prefix and reports the other 4 of its 7 bytes. In "ab\xC3\xA9z" the third
        // byte is half a character, so 2 are kept and 3 reported.
        std::size_t limit;
        std::string text;
    } cases[] = {
        {"whole", "one\ntwo\n", 64, "  | one\n  | two\n"},
        {"no final line break", "one", 64, "  | one\n  (no line break at the end)\n"},
        {"invalid UTF-8 shown lossily", "a\xff\n", 64, "  | a\xEF\xBF\xBD\n"},
        {"control characters escaped, tab kept", std::string("\x1b[2J\tx\r\n\0\b\x7f\xC2\x9B", 13), 64,
         "  | \\u{1b}[2J\tx\\r\n  | \\0\\u{8}\\u{7f}\\u{9b}\n  (no line break at the end)\n"},
        {"cut at the limit", "abcdef\n", 3, "  | abc\n  [4 bytes left out]\n"},
        {"a character the limit would split is left out whole", "ab\xC3\xA9z", 3, "  | ab\n  [3 bytes left out]\n"},
        {"cut after a line break", "ab\ncd", 3, "  | ab\n  [2 bytes left out]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(stream_text(c.bytes, c.limit), c.text) << c.what;
}

}  // namespace
