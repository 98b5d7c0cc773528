// The UTF-16 conversions under every Windows text interface: what the system hands over must
// arrive as the same characters, and what is not text must be told apart or replaced.
#include "platform/utf16.hpp"

#include <gtest/gtest.h>

namespace runner {
namespace {

TEST(Utf16, WellFormedTextRoundTripsAtEveryEncodedLength) {
    // One, two, three and four UTF-8 bytes; the last is a surrogate pair in UTF-16.
    const std::u16string wide = u"a\u00e9\u20ac\U0001F600z";
    const std::string narrow = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    EXPECT_EQ(utf16_to_utf8(wide), narrow);
    EXPECT_EQ(utf16_to_utf8_lossy(wide), narrow);
    EXPECT_EQ(utf8_to_utf16(narrow), wide);
    EXPECT_EQ(utf8_to_utf16(""), u"");
    EXPECT_EQ(utf16_to_utf8(u""), "");
}

TEST(Utf16, UnpairedSurrogatesAreNotTextAndReadAsReplacement) {
    // The debug form names each unpaired surrogate and escapes the text around it.
    const struct {
        std::u16string wide;
        const char* lossy;
        const char* debug;
    } cases[] = {
        {{u'a', char16_t{0xD800}}, "a\xEF\xBF\xBD", R"("a\u{d800}")"},        // high at the end
        {{char16_t{0xDC00}, u'b'}, "\xEF\xBF\xBD" "b", R"("\u{dc00}b")"},     // low alone
        {{char16_t{0xD83D}, u'"', char16_t{0xDE00}}, "\xEF\xBF\xBD\"\xEF\xBF\xBD",
         R"("\u{d83d}\"\u{de00}")"},                                                 // split pair
        {{char16_t{0xDE00}, char16_t{0xD83D}}, "\xEF\xBF\xBD\xEF\xBF\xBD",
         R"("\u{de00}\u{d83d}")"},                                                    // wrong order
        {{u'\u00e9', char16_t{0xD83D}, char16_t{0xDE00}, char16_t{0xDFFF}}, "\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD",
         "\"\xC3\xA9\xF0\x9F\x98\x80\\u{dfff}\""},                              // pair kept whole
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16_to_utf8(c.wide), std::nullopt);
        EXPECT_EQ(utf16_to_utf8_lossy(c.wide), c.lossy);
        EXPECT_EQ(utf16_debug(c.wide), c.debug);
    }
}

TEST(Utf16, IllFormedUtf8BecomesOneReplacementPerMaximalSubsequence) {
    EXPECT_EQ(utf8_to_utf16("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(utf8_to_utf16("\xE2\x82"), u"\uFFFD");            // cut short
    EXPECT_EQ(utf8_to_utf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
    EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98"), u"\uFFFD");
}

}  // namespace
}  // namespace runner
