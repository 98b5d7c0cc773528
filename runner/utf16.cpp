/*
 * Converts between UTF-16 and UTF-8. The three functions that read UTF-16 share the loop in
 * `convert` and differ in what their callback does with an unpaired surrogate: give up, substitute
 * U+FFFD, or write an escape. The way back, utf8_to_utf16, first makes its input well formed and
 * then decodes it without further checks.
 */
#include "utf16.hpp"

#include "environment.hpp"
#include "io_error.hpp"

namespace runner {
namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Picks the shortest form by range; U+20AC takes the three-byte branch and becomes E2 82 AC.
// Expects at most 0x10FFFF, which is also the largest value a surrogate pair can give in
// `convert`.
void append_utf8(std::string& out, char32_t code_point) {
    const auto byte = [&](char32_t bits) { out += static_cast<char>(bits); };
    if (code_point < 0x80) {
        byte(code_point);
    } else if (code_point < 0x800) {
        byte(0xC0 | (code_point >> 6));
        byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        byte(0xE0 | (code_point >> 12));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    } else {
        byte(0xF0 | (code_point >> 18));
        byte(0x80 | ((code_point >> 12) & 0x3F));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    }
}

// Converts to UTF-8 in `out`, handing each unpaired surrogate to `unpaired(unit)`; stops and
// gives false as soon as that returns false.
template <class Unpaired>
bool convert(std::u16string_view text, std::string& out, Unpaired unpaired) {
    // One byte per unit is exact for ASCII; other text can need up to three per unit, so the
    // string may still grow.
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        // The bounds test must come before text[i + 1] is read. In high, high, low the first unit
        // counts as unpaired and the other two form a pair.
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            // Skips the low half, which would otherwise be reported as unpaired on the next round.
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            if (!unpaired(unit)) return false;
        } else {
            append_utf8(out, unit);
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
    std::string out;
    // The first unpaired surrogate ends the conversion, and what was converted before it is
    // dropped.
    if (!convert(text, out, [](char32_t) { return false; })) return std::nullopt;
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    std::string out;
    // The result can be ignored because this callback never returns false.
    convert(text, out, [&](char32_t) {
        append_utf8(out, replacement);
        return true;
    });
    return out;
}

std::string utf16_debug(std::u16string_view text) {
    std::string out = "\"";
    std::string valid;
    convert(text, valid, [&](char32_t unit) {
        append_escaped(out, valid);
        valid.clear();
        append_unicode_escape(out, unit);
        return true;
    });
    // Writes the text after the last unpaired surrogate, or the whole text if there was none.
    append_escaped(out, valid);
    out += '"';
    return out;
}

std::u16string utf8_to_utf16(std::string_view bytes) {
    // Decoding well-formed input only keeps this loop free of validation.
    const std::string text = is_utf8(bytes) ? std::string(bytes) : utf8_lossy(bytes);
    std::u16string out;
    // An upper bound: sequences of one to three bytes give one unit, those of four bytes give two.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone decides the length, and the loop below reads that many bytes
        // unchecked; both depend on `text` being well formed.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shift yields the payload mask of the lead byte: 0x1F, 0x0F and 0x07 for lengths 2, 3
        // and 4.
        char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            code_point = (code_point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += length;
        if (code_point >= 0x10000) {
            // Leaves 20 bits to split in two: 0x1F600 becomes 0xF600, then D83D and DE00.
            code_point -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code_point >> 10));
            out += static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
        } else {
            out += static_cast<char16_t>(code_point);
        }
    }
    return out;
}

}  // namespace runner
