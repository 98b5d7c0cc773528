/*
 * Converts between UTF-16 and UTF-8. The functions that read UTF-16 share one loop, which joins
 * surrogate pairs and leaves it to a callback what a lone surrogate becomes: a refusal, a
 * replacement character or an escape. The opposite direction decodes one character at a time and
 * splits those above U+FFFF into pairs.
 */
#include "platform/utf16.hpp"

#include "base/text.hpp"

namespace runner {
namespace {

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Converts to UTF-8 in `out`, handing each unpaired surrogate to `unpaired(unit)`; stops and
// gives false as soon as that returns false.
template <class Unpaired>
bool convert(std::u16string_view text, std::string& out, Unpaired unpaired) {
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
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
    if (!convert(text, out, [](char32_t) { return false; })) return std::nullopt;
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    std::string out;
    convert(text, out, [&](char32_t) {
        append_utf8(out, replacement_character);
        return true;
    });
    return out;
}

std::string utf16_debug(std::u16string_view text) {
    std::string out = "\"";
    std::string valid;
    convert(text, valid, [&](char32_t unit) {
        // `valid` holds the text since the previous lone surrogate: written before the escape to
        // keep the order, then cleared so it is not written twice.
        append_escaped(out, valid);
        valid.clear();
        append_unicode_escape(out, unit);
        return true;
    });
    // What follows the last lone surrogate, or the whole text when there was none, is still
    // waiting in `valid`.
    append_escaped(out, valid);
    out += '"';
    return out;
}

std::u16string utf8_to_utf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Utf8Char ch = decode_utf8(bytes);
        bytes.remove_prefix(ch.length);
        if (ch.code >= 0x10000) {
            const char32_t offset = ch.code - 0x10000;
            out += static_cast<char16_t>(0xD800 + (offset >> 10));
            out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        } else {
            out += static_cast<char16_t>(ch.code);
        }
    }
    return out;
}

}  // namespace runner
