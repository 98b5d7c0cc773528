// The UTF-16 conversions under every Windows text interface: what the system hands over must
// arrive as the same characters, and what is not text must be told apart or replaced.
#include "utf16.hpp"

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
    const struct {
        std::u16string wide;
        const char* lossy;
    } cases[] = {
        {{u'a', char16_t{0xD800}}, "a\xEF\xBF\xBD"},                       // high at the end
        {{char16_t{0xDC00}, u'b'}, "\xEF\xBF\xBD" "b"},                    // low alone
        {{char16_t{0xD83D}, u'x', char16_t{0xDE00}}, "\xEF\xBF\xBDx\xEF\xBF\xBD"},  // split pair
        {{char16_t{0xDE00}, char16_t{0xD83D}}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // pair in wrong order
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16_to_utf8(c.wide), std::nullopt);
        EXPECT_EQ(utf16_to_utf8_lossy(c.wide), c.lossy);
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
