#include "io_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace runner {
namespace {

TEST(Quoted, EscapesQuotesBackslashesAndEveryControlCharacter) {
    const struct {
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
        EXPECT_EQ(runner::quoted(c.text), c.expected);
    }
}

TEST(IoErrorDebug, EachFormNamesItsParts) {
    EXPECT_EQ(IoError::with_message(ErrorKind::NotFound, "program not found").debug(),
              R"(Error { kind: NotFound, message: "program not found" })");
    EXPECT_EQ(IoError::kind_only(ErrorKind::InvalidData).debug(), "Kind(InvalidData)");
    const IoError path_error = IoError::at_path(IoError::kind_only(ErrorKind::AlreadyExists), "/tmp/a\"b");
    EXPECT_EQ(path_error.debug(), R"(Custom { kind: AlreadyExists, error: PathError { path: "/tmp/a\"b", err: Kind(AlreadyExists) } })");
}

}  // namespace
}  // namespace runner
