/*
 * Decodes, measures, trims, parses and escapes text, with decode_utf8 as the single judge of what
 * is well-formed UTF-8. The functions that walk characters call it on the text still left and
 * advance by the length it returns, which is at least 1, so their loops end even on ill-formed
 * bytes. The number, switch and escaping functions look at single bytes instead. No state is kept
 * between calls. The trimming and prefix functions return views into the caller's text, which must
 * outlive them.
 */
#include "base/text.hpp"

namespace runner {
namespace {

// The cast matters where char is signed: 0xC2 would otherwise be negative and pass a test such as
// `lead < 0x80`. The index must be below the size, as nothing is checked here.
unsigned char byte_at(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

template <class IsSpace>
std::string_view trimmed_by(std::string_view text, IsSpace is_space) {
    std::size_t start = 0;
    while (start < text.size()) {
        const Utf8Char ch = decode_utf8(text.substr(start));
        // An ill-formed byte decodes to U+FFFD, which neither space test accepts, so trimming
        // stops at it and keeps it.
        if (!is_space(ch.code)) break;
        start += ch.length;
    }
    // The second scan also runs forwards, and `end` moves only past characters that are not
    // spaces, so inner spaces survive. For " a b " start is 1, `end` becomes 2 after the a and 4
    // after the b, and the result is "a b". Text of spaces alone leaves both at the size and gives
    // an empty view.
    std::size_t end = start;
    for (std::size_t at = start; at < text.size();) {
        const Utf8Char ch = decode_utf8(text.substr(at));
        at += ch.length;
        if (!is_space(ch.code)) end = at;
    }
    return text.substr(start, end - start);
}

}  // namespace

Utf8Char decode_utf8(std::string_view text) {
    const unsigned char lead = byte_at(text, 0);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    // C0 and C1 are left out because they could only start a two-byte form of an ASCII character.
    // They end in the last branch, together with stray continuation bytes and leads above F4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        // A smaller second byte would spell a code point below U+0800, which has a shorter form.
        // The F0 bound does the same for code points below U+10000.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return {replacement_character, 1, false};
    }
    // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes. For E2 82 AC the code goes from 0x2 to 0x82 to 0x20AC.
    char32_t code = lead & (0x3Fu >> need);
    for (std::size_t i = 1; i <= need; ++i) {
        if (i >= text.size()) return {replacement_character, i, false};
        const unsigned char byte = byte_at(text, i);
        const bool fits = i == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
        // The length i counts the bytes accepted so far and leaves out the one that did not fit,
        // which may start a character of its own. E2 82 41 gives a replacement of length 2, and
        // the next call reads the 41 as "A".
        if (!fits) return {replacement_character, i, false};
        code = code << 6 | (byte & 0x3Fu);
    }
    return {code, need + 1, true};
}

bool is_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const Utf8Char ch = decode_utf8(bytes);
        if (!ch.valid) return false;
        bytes.remove_prefix(ch.length);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    // A first guess at the size, not a bound: one ill-formed byte becomes the three bytes of
    // U+FFFD.
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const Utf8Char ch = decode_utf8(bytes);
        if (ch.valid) {
            text.append(bytes.substr(0, ch.length));
        } else {
            append_utf8(text, replacement_character);
        }
        bytes.remove_prefix(ch.length);
    }
    return text;
}

void append_utf8(std::string& out, char32_t code) {
    // The value passed already fits one byte: the lead marker or 0x80 combined with the bits of
    // that position. U+20AC goes out as E2, 82, AC.
    const auto byte = [&](char32_t bits) { out += static_cast<char>(bits); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | (code >> 6));
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        byte(0xE0 | (code >> 12));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | (code >> 18));
        byte(0x80 | ((code >> 12) & 0x3F));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}

std::size_t utf8_length(std::string_view text) {
    std::size_t length = 0;
    for (; !text.empty(); ++length) text.remove_prefix(decode_utf8(text).length);
    return length;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + decode_utf8(text.substr(end)).length;
        // Stops before the first character that would cross the limit, so a two-byte character
        // with a limit of 1 gives an empty view. An ill-formed subpart is kept or dropped whole in
        // the same way.
        if (next > max_bytes) break;
        end = next;
    }
    return text.substr(0, end);
}

std::string digits(std::uint64_t value, unsigned base, bool upper_case) {
    const std::string_view alphabet = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    // The body runs once even for zero, which gives "0". Digits come out lowest first and are
    // therefore inserted at the front: 26 in base 16 yields "a", then "1a". The alphabet holds
    // sixteen digits, which caps the base.
    do {
        text.insert(text.begin(), alphabet[value % base]);
        value /= base;
    } while (value != 0);
    return text;
}

void append_hex_byte(std::string& out, unsigned char byte, bool upper_case) {
    // digits drops leading zeros, so 0x0A would come out as one digit without this.
    if (byte < 0x10) out += '0';
    out += digits(byte, 16, upper_case);
}

bool is_ascii_space(char32_t code) { return code == ' ' || (code >= 0x09 && code <= 0x0D); }

bool is_white_space(char32_t code) {
    return is_ascii_space(code) || code == 0x85 || code == 0xA0 || code == 0x1680 ||
           (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F ||
           code == 0x205F || code == 0x3000;
}

std::string_view trimmed(std::string_view text) { return trimmed_by(text, is_ascii_space); }

std::string_view trimmed_white_space(std::string_view text) { return trimmed_by(text, is_white_space); }

NumberParse parse_number(std::string_view text) {
    // The reasons are views of string literals, so a caller may keep them after `text` is gone.
    if (text.empty()) return "cannot parse integer from empty string";
    // A lone sign is a digit error, not an empty number.
    if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
    std::uint64_t number = 0;
    constexpr std::uint64_t max = UINT64_MAX;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return "invalid digit found in string";
        const auto digit = static_cast<std::uint64_t>(ch - '0');
        // Tests for overflow before multiplying, as the product itself would wrap silently. With
        // 1844674407370955161 read so far, a final 5 passes and gives the maximum, while a final 6
        // lowers the quotient to 1844674407370955160 and is refused.
        if (number > (max - digit) / 10) return "number too large to fit in target type";
        number = number * 10 + digit;
    }
    return number;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    // parse_number would accept this sign, so it has to be refused first. A minus sign fails there
    // as an invalid digit.
    if (text.starts_with('+')) return std::nullopt;
    const NumberParse parsed = parse_number(text);
    if (const auto* number = std::get_if<std::uint64_t>(&parsed)) return *number;
    return std::nullopt;
}

std::optional<bool> parse_switch(std::string_view text) {
    constexpr std::string_view on_words[] = {"1", "true", "yes", "on"};
    constexpr std::string_view off_words[] = {"", "0", "false", "no", "off"};
    const auto same_word = [text](std::string_view word) {
        // Equal sizes keep word[i] in range below. Only A to Z are folded, and only in `text`, so
        // the words in the two tables must stay in lower case.
        if (text.size() != word.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != word[i]) return false;
        }
        return true;
    };
    for (const std::string_view word : on_words) {
        if (same_word(word)) return true;
    }
    for (const std::string_view word : off_words) {
        if (same_word(word)) return false;
    }
    return std::nullopt;
}

std::string json_escape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // Compared as a signed char, the bytes of multi-byte characters would be negative and fall
        // under the 0x20 test.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '"': escaped += "\\\""; break;
            case '\\': escaped += "\\\\"; break;
            case 0x08: escaped += "\\b"; break;
            case 0x09: escaped += "\\t"; break;
            case 0x0A: escaped += "\\n"; break;
            case 0x0C: escaped += "\\f"; break;
            case 0x0D: escaped += "\\r"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    escaped += "\\u00";
                    append_hex_byte(escaped, byte, false);
                } else {
                    escaped += c;
                }
        }
    }
    return escaped;
}

void append_unicode_escape(std::string& out, char32_t code) {
    out += "\\u{";
    out += digits(code, 16);
    out += '}';
}

namespace {

// The escapes of `append_escaped`; with `controls_only`, quotes, backslashes, tabs and line
// feeds stay as they are.
void append_escapes(std::string& out, std::string_view text, bool controls_only) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto byte = static_cast<unsigned char>(ch);
        // U+0080 to U+009F are control characters too; in UTF-8 they are C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = byte_at(text, i + 1);
            if (next >= 0x80 && next <= 0x9F) {
                append_unicode_escape(out, next);
                ++i;
                continue;
            }
        }
        // Has to come before the switch, which would escape these four. Carriage return and NUL
        // are not among them and stay escaped in both modes.
        if (controls_only && (ch == '"' || ch == '\\' || ch == '\n' || ch == '\t')) {
            out += ch;
            continue;
        }
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    append_unicode_escape(out, byte);
                } else {
                    out += ch;
                }
        }
    }
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) { append_escapes(out, text, false); }

void append_control_escaped(std::string& out, std::string_view text) { append_escapes(out, text, true); }

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    append_escaped(out, text);
    out += '"';
    return out;
}

std::string bytes_debug(std::string_view bytes) {
    std::string valid;
    std::string out = "\"";
    // Collects well-formed characters and escapes them as one run. It must be called before any \x
    // escape is written and once after the loop, or text would come out of order or be lost: the
    // bytes 41 FF give "A\xFF".
    const auto flush_valid = [&] {
        append_escaped(out, valid);
        valid.clear();
    };
    while (!bytes.empty()) {
        const Utf8Char ch = decode_utf8(bytes);
        if (ch.valid) {
            valid.append(bytes.substr(0, ch.length));
        } else {
            flush_valid();
            for (const char byte : bytes.substr(0, ch.length)) {
                out += "\\x";
                append_hex_byte(out, static_cast<unsigned char>(byte), true);
            }
        }
        bytes.remove_prefix(ch.length);
    }
    flush_valid();
    out += '"';
    return out;
}

}  // namespace runner
