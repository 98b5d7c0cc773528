// json_escape on any bytes: the result must read back, as a JSON string body, to the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text.hpp"
#include "fuzz_support.hpp"

namespace {

// The digit's value in either letter case, or -1, which the caller must test before adding it up.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A strict reader of a JSON string body; the escaper only has to produce \uXXXX below 0x80.
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // An escaped quote never gets here, because the escape branch below consumes it together
        // with its backslash.
        if (c == '"') fuzz::broken("raw quote in escaped text");
        if (c < 0x20) fuzz::broken("raw control character in escaped text");
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        // Steps from the backslash to the letter after it; the loop's own increment then passes
        // that letter.
        if (++i == text.size()) fuzz::broken("escape cut off at the end");
        switch (text[i]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                if (text.size() - i < 5) fuzz::broken("short \\u escape");
                int value = 0;
                for (std::size_t k = 1; k <= 4; ++k) {
                    const int digit = hex_value(text[i + k]);
                    if (digit < 0) fuzz::broken("bad hex digit in \\u escape");
                    value = value * 16 + digit;
                }
                // From 0x80 on, a code point takes more than one byte in UTF-8, so the cast to a
                // single char below would not give its text.
                if (value >= 0x80) fuzz::broken("\\u escape beyond ASCII from a byte-wise escaper");
                out += static_cast<char>(value);
                // Leaves i on the last digit, for the loop to step past.
                i += 4;
                break;
            }
            default: fuzz::broken("unknown escape");
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes(data, size);
    const std::string escaped = runner::json_escape(input);
    if (escaped.find('\n') != std::string::npos) fuzz::broken("line break in escaped text");
    // Compared byte for byte, so input that is not valid UTF-8 must survive the escaping too.
    if (unescape(escaped) != input) fuzz::broken("escaped text does not read back to the input");
    return 0;
}
