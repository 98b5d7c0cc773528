/*
 * Validates and repairs UTF-8, and converts paths and raw bytes to text. `sequence_length`
 * measures the sequence at the front of a view; `is_utf8` and `utf8_lossy` loop over it, dropping
 * what it measured each time. `bytes_debug` instead offers `is_utf8` one candidate character at a
 * time and escapes what it rejects.
 */
#include "environment.hpp"

#include "io_error.hpp"

namespace runner {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or, when it is ill-formed,
// minus the length of its maximal ill-formed prefix (at least 1).
long sequence_length(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Reads without a size check, so `bytes` must not be empty.
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        // The tighter second-byte bounds shut out overlong forms (E0, F0), surrogates (ED) and
        // values above U+10FFFF (F4).
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // E2 82 at the end of the input gives -2, so `utf8_lossy` writes one U+FFFD for both
        // bytes; E2 28 gives -1 and keeps the 28.
        if (i >= bytes.size()) return -static_cast<long>(i);
        const unsigned char byte = at(i);
        const bool fits = i == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
        if (!fits) return -static_cast<long>(i);
    }
    return static_cast<long>(need + 1);
}

}  // namespace

bool is_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const long length = sequence_length(bytes);
        if (length < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(length));
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const long length = sequence_length(bytes);
        if (length > 0) {
            text.append(bytes.substr(0, static_cast<std::size_t>(length)));
            bytes.remove_prefix(static_cast<std::size_t>(length));
        } else {
            text += "\xEF\xBF\xBD";
            bytes.remove_prefix(static_cast<std::size_t>(-length));
        }
    }
    return text;
}

std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::string bytes_debug(std::string_view bytes) {
    std::string valid;
    std::string out = "\"";
    const auto flush_valid = [&] {
        append_escaped(out, valid);
        valid.clear();
    };
    while (!bytes.empty()) {
        const auto lead = static_cast<unsigned char>(bytes.front());
        // Only a guess from the lead byte: a stray 80 gets 2 here, and `is_utf8` then rejects the
        // pair.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length <= bytes.size() && is_utf8(bytes.substr(0, length))) {
            valid.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
            continue;
        }
        // The valid text gathered so far must go out first to keep the order.
        flush_valid();
        static constexpr char hex[] = "0123456789ABCDEF";
        out += "\\x";
        out += hex[lead >> 4];
        out += hex[lead & 0xF];
        // Drops a single byte, so a cut-short E2 82 comes out as two escapes, \xE2\x82.
        bytes.remove_prefix(1);
    }
    flush_valid();
    out += '"';
    return out;
}

}  // namespace runner
