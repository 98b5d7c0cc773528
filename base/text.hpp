// Text helpers shared by the runner and the suite: UTF-8 decoding with one rule for ill-formed
// bytes, digits in a base, trimming, and the escapes of JSON strings and debug renderings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace runner {

inline constexpr char32_t replacement_character = 0xFFFD;

// The character that starts a non-empty `text`. Well formed: its code point and byte length.
// Ill formed: U+FFFD and the length of the maximal ill-formed subpart (at least 1), so that
// every ill-formed byte belongs to exactly one replacement wherever text is shown lossily.
struct Utf8Char {
    char32_t code;
    std::size_t length;
    bool valid;
};
Utf8Char decode_utf8(std::string_view text);

// Whether `bytes` is well-formed UTF-8.
bool is_utf8(std::string_view bytes);
// `bytes` with each maximal ill-formed subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Appends the UTF-8 form of a code point (or of a lone surrogate, as its three bytes).
void append_utf8(std::string& out, char32_t code);
// The number of characters, counting each ill-formed subpart as one.
std::size_t utf8_length(std::string_view text);
// The longest start of `text` of at most `max_bytes` bytes that splits no character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// `value` in `base` (2 to 16), without leading zeros ("0" for zero).
std::string digits(std::uint64_t value, unsigned base, bool upper_case = false);
// The two hex digits of a byte.
void append_hex_byte(std::string& out, unsigned char byte, bool upper_case);

// An unsigned decimal with an optional single leading "+", or the reason it is not one.
using NumberParse = std::variant<std::uint64_t, std::string_view>;
NumberParse parse_number(std::string_view text);

// The one parser of numbers in environment variables: plain decimal digits (leading zeros
// allowed, no sign, no spaces) that fit 64 bits, or none.
std::optional<std::uint64_t> parse_decimal(std::string_view text);
// The one parser of on/off variables: on for 1, true, yes, on; off for empty, 0, false, no, off
// (in any case); none for any other text.
std::optional<bool> parse_switch(std::string_view text);

// Tab, line feed, vertical tab, form feed, carriage return and space.
bool is_ascii_space(char32_t code);
// The characters with Unicode's White_Space property.
bool is_white_space(char32_t code);
// `text` without leading and trailing ASCII spaces.
std::string_view trimmed(std::string_view text);
// `text` without leading and trailing White_Space characters, decoded as UTF-8.
std::string_view trimmed_white_space(std::string_view text);

// The bytes of `text` ready to stand between double quotes in a JSON document: quote,
// backslash and the control characters (DEL included) escaped. Works byte by byte: multi-byte
// UTF-8 sequences pass unchanged, so a caller decodes invalid input first.
std::string json_escape(std::string_view text);

// Text in double quotes with quotes, backslashes and control characters escaped, as the
// debug renderings show strings and paths.
std::string quoted(std::string_view text);
// The same escapes appended to `out`, without the quotes.
void append_escaped(std::string& out, std::string_view text);
// The control characters of `text` (C0 but tab and line feed, DEL, C1) escaped as `quoted`
// escapes them, appended to `out`; everything else, quotes and backslashes too, as it is. For
// text shown line by line, so that it reads the same and cannot steer a terminal.
void append_control_escaped(std::string& out, std::string_view text);
// The escape "\u{..}" of one code point (or lone surrogate), in lower-case hex.
void append_unicode_escape(std::string& out, char32_t code);
// `bytes` in double quotes for a failure message: valid UTF-8 escaped as `quoted` does, every
// other byte as \xNN.
std::string bytes_debug(std::string_view bytes);

}  // namespace runner
