// The shared text helpers: one rule for ill-formed UTF-8 wherever text is decoded, digits,
// trimming and the two escape forms.
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runner {
namespace {

// Each maximal ill-formed subpart is one unit: one U+FFFD when shown lossily, its bytes as
// \xNN in a debug rendering, one character when counted.
TEST(Utf8, EachMaximalIllFormedSubpartIsOneUnit) {
    struct Case {
        std::string_view bytes;
        std::string_view lossy;
        std::string_view debug;
        // Counted in units, not bytes: the second case is c, a, f, é, a space and an emoji, so 6
        // from its 10 bytes.
        std::size_t length;
    };
    // A \x escape takes every hex digit that follows it, so "\xFF" "b" is written as two literals;
    // joined, the b would become part of the escape.
    const Case cases[] = {
        {"plain", "plain", "\"plain\"", 5},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", 6},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b", "\"a\\xFFb\"", 3},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "\"\\xC0\\xAF\"", 2},           // overlong lead
        {"\xE2\x82", "\xEF\xBF\xBD", "\"\\xE2\\x82\"", 1},                       // cut short
        {"\xE2\x82" "x", "\xEF\xBF\xBD" "x", "\"\\xE2\\x82x\"", 2},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\"\\xED\\xA0\\x80\"", 3},  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
         "\"\\xF4\\x90\\x80\\x80\"", 4},                                            // past U+10FFFF
        {"\xF0\x9F\x98", "\xEF\xBF\xBD", "\"\\xF0\\x9F\\x98\"", 1},
        {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD", "\"\\x80\\x80\"", 2},           // lone continuations
        {"\n\xFE", "\n\xEF\xBF\xBD", "\"\\n\\xFE\"", 2},
    };
    for (const Case& c : cases) {
        // The bytes go through bytes_debug because the raw ones may be ill-formed and would not
        // print readably in a failure message.
        SCOPED_TRACE(bytes_debug(c.bytes));
        EXPECT_EQ(utf8_lossy(c.bytes), c.lossy);
        EXPECT_EQ(bytes_debug(c.bytes), c.debug);
        EXPECT_EQ(utf8_length(c.bytes), c.length);
        // Lossy decoding changes the text only where it meets an ill-formed unit, so an unchanged
        // result means the input was valid. Here that holds for the first two cases alone.
        EXPECT_EQ(is_utf8(c.bytes), c.lossy == c.bytes);
    }
}

TEST(Utf8, DecodesCodePointsAndEncodesThemBack) {
    // The values cover each encoded length: one byte for U+0000 and A, two for U+00E9, three for
    // U+20AC, four for the last two. U+0000 must yield a string of size 1, not an empty one.
    for (const char32_t code : {U'\0', U'A', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) {
        std::string bytes;
        append_utf8(bytes, code);
        const Utf8Char decoded = decode_utf8(bytes);
        EXPECT_TRUE(decoded.valid);
        EXPECT_EQ(decoded.code, code);
        // The string holds a single character, so the length consumed by decoding has to be the
        // whole of it.
        EXPECT_EQ(decoded.length, bytes.size());
    }
}

TEST(Utf8, PrefixSplitsNoCharacter) {
    // The limit counts bytes, and "golden_deliver_" is exactly 15 of them.
    EXPECT_EQ(utf8_prefix("golden_deliver_no_target", 15), "golden_deliver_");
    // Fourteen letters and a two-byte é make 16 bytes. A cut at 15 would fall between \xC3 and
    // \xA9, so the whole é is dropped and 14 bytes remain.
    EXPECT_EQ(utf8_prefix("abcdefghijklmn\xC3\xA9", 15), "abcdefghijklmn");
    // With thirteen letters the é ends exactly at byte 15 and is kept.
    EXPECT_EQ(utf8_prefix("abcdefghijklm\xC3\xA9", 15), "abcdefghijklm\xC3\xA9");
    EXPECT_EQ(utf8_prefix("short", 15), "short");
}

TEST(Digits, AnyBaseEitherCase) {
    EXPECT_EQ(digits(0, 16), "0");
    EXPECT_EQ(digits(0xE9, 16), "e9");
    EXPECT_EQ(digits(0xE9, 16, true), "E9");
    EXPECT_EQ(digits(8, 8), "10");
    // The largest 64-bit value needs 20 decimal digits, the longest result base 10 can give.
    EXPECT_EQ(digits(UINT64_MAX, 10), "18446744073709551615");
    std::string byte;
    // Unlike digits, which writes no leading zeros, this pads to two places: 0x0A gives "0a", not
    // "a".
    append_hex_byte(byte, 0x0A, false);
    EXPECT_EQ(byte, "0a");
}

// Parsing goes from left to right and stops at the first problem. Twenty nines overflow at the
// last nine, before the x behind them is seen, while a leading x is reported before any overflow.
// One plus sign is accepted, a minus is refused even for -0, and a lone sign is an invalid digit
// rather than an empty string.
TEST(ParseNumber, ReportsTheFirstProblemFromTheLeft) {
    const std::vector<std::pair<std::string, NumberParse>> cases = {
        {"0", std::uint64_t{0}},
        {"+42", std::uint64_t{42}},
        {"007", std::uint64_t{7}},
        {"18446744073709551615", UINT64_MAX},
        {"", "cannot parse integer from empty string"},
        {"+", "invalid digit found in string"},
        {"-", "invalid digit found in string"},
        {"++1", "invalid digit found in string"},
        {" 1", "invalid digit found in string"},
        {"-0", "invalid digit found in string"},
        {"18446744073709551616", "number too large to fit in target type"},
        {"99999999999999999999x", "number too large to fit in target type"},
        {"x99999999999999999999", "invalid digit found in string"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_number(text), expected) << text;
}

// The words of every variable that takes a number or a switch, in the runner and the suite alike.
TEST(SettingWords, DecimalsArePlainDigitsThatFit) {
    // Stricter than parse_number: a plus sign is refused too, and a failure carries no reason,
    // just nullopt. Leading zeros do not mean octal, so "0064" is 64.
    const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
        {"0", 0},
        {"0064", 64},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.5", std::nullopt},
        {"1e6", std::nullopt},
        {"64M", std::nullopt},
        {"0x40", std::nullopt},
    };
    // The quotes keep an empty text or an outer space visible in the failure message.
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_decimal(text), expected) << '"' << text << '"';
}

TEST(SettingWords, SwitchesKnowFourWordsForOnAndFiveForOffInAnyCase) {
    // The empty string is the fifth word for off. Words must match whole, without trimming or
    // reading as a number, so "00" and "1 " are unknown. Unknown is nullopt rather than false,
    // which lets a caller tell a mistyped word from off. "\xff" checks that case folding copes
    // with a byte past ASCII, which is negative where char is signed.
    const std::pair<std::string_view, std::optional<bool>> cases[] = {
        {"1", true},          {"true", true},       {"TRUE", true},       {"tRuE", true},       {"yes", true},
        {"YES", true},        {"on", true},         {"On", true},         {"", false},          {"0", false},
        {"false", false},     {"False", false},     {"no", false},        {"NO", false},        {"off", false},
        {"oFF", false},       {"00", std::nullopt}, {" ", std::nullopt},  {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"2", std::nullopt},  {"-1", std::nullopt}, {"y", std::nullopt},  {"n", std::nullopt},  {"t", std::nullopt},
        {"enable", std::nullopt}, {"ja", std::nullopt}, {"\xff", std::nullopt}, {"on\n", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_switch(text), expected) << '"' << text << '"';
}

TEST(Trimmed, RemovesAsciiSpacesOnly) {
    EXPECT_EQ(trimmed(" \t\n\v\f\r name - part \r\n"), "name - part");
    // These two bytes are U+00A0, the no-break space, which only trimmed_white_space removes.
    EXPECT_EQ(trimmed("\xC2\xA0name"), "\xC2\xA0name");
    EXPECT_EQ(trimmed("   "), "");
}

TEST(TrimWhiteSpace, RemovesTheUnicodeSetAtBothEndsOnly) {
    // The white space here takes up to three bytes a character, so trimming must remove whole
    // sequences at either end. The space inside "1 2" stays.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {" \t\n\v\f\r7\r\n", "7"},
        {"\xC2\x85\xC2\xA0" "7" "\xE1\x9A\x80", "7"},               // U+0085 U+00A0 .. U+1680
        {"\xE2\x80\x80\xE2\x80\x8A" "7" "\xE2\x80\xA8\xE2\x80\xA9", "7"},  // U+2000 U+200A .. U+2028 U+2029
        {"\xE2\x80\xAF\xE2\x81\x9F" "7" "\xE3\x80\x80", "7"},       // U+202F U+205F .. U+3000
        {"1 2", "1 2"},
        {"\xEF\xBB\xBF" "7", "\xEF\xBB\xBF" "7"},                   // U+FEFF is not white space
        {"\xE2\x80\x8B" "7", "\xE2\x80\x8B" "7"},                   // nor is U+200B
        {"\xC2\xA0", ""},
        {"", ""},
    };
    // The binding called trimmed hides the function of that name inside this loop.
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(trimmed_white_space(text), trimmed) << text;
}

TEST(Quoted, EscapesQuotesBackslashesAndEveryControlCharacter) {
    const struct {
        // A std::string, so that the case built with length 3 keeps its zero byte; the expected
        // text spells that byte as \0 and can be a plain C string.
        std::string text;
        const char* expected;
    } cases[] = {
        {"plain text", R"("plain text")"},
        {R"(say "hi" \ now)", R"("say \"hi\" \\ now")"},
        {"\n\r\t", R"("\n\r\t")"},
        {std::string("a\0b", 3), R"("a\0b")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        // U+0080 and U+009F (C1 controls) are escaped; U+00A0 and U+00E9 are printed as they are.
        {"\xC2\x80|\xC2\x9F|\xC2\xA0|\xC3\xA9", "\"\\u{80}|\\u{9f}|\xC2\xA0|\xC3\xA9\""},
        // A lone lead byte at the end is passed on unchanged.
        {"end\xC2", "\"end\xC2\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Qualified because an argument of type std::string also brings std::quoted into the
        // lookup wherever <iomanip> is included.
        EXPECT_EQ(runner::quoted(c.text), c.expected);
    }
}

TEST(ControlEscaped, EscapesControlCharactersOnlyAndKeepsTabAndLineFeed) {
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        {R"(say "hi" \ C:\dir)", R"(say "hi" \ C:\dir)"},
        {"a\tb\nc", "a\tb\nc"},
        {"\x1b[?1049h\x1b]0;title\x07", R"(\u{1b}[?1049h\u{1b}]0;title\u{7})"},
        {std::string("\r\b\0\x7f", 4), R"(\r\u{8}\0\u{7f})"},
        {"\xC2\x9B" "2J|\xC2\xA0|\xC3\xA9", "\\u{9b}2J|\xC2\xA0|\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Starts with text already in place to show that the function appends and leaves what was
        // there alone.
        std::string out = "kept|";
        append_control_escaped(out, c.text);
        EXPECT_EQ(out, std::string{"kept|"} + c.expected);
    }
}

TEST(JsonEscape, EscapesQuotesBackslashesAndControlBytesOnly) {
    struct Case { std::string_view raw; std::string_view escaped; };
    const Case cases[] = {
        {"plain / text", "plain / text"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {std::string_view("\0", 1), "\\u0000"},
        {"\x01\x0B\x1F", "\\u0001\\u000b\\u001f"},
        {"\x7F", "\\u007f"},
        {"caf\xC3\xA9 \xE2\x9C\x93", "caf\xC3\xA9 \xE2\x9C\x93"},
    };
    for (const Case& c : cases) EXPECT_EQ(json_escape(c.raw), c.escaped);
}

}  // namespace
}  // namespace runner
