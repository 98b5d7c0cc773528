#include "runner/report/failure_text.hpp"

#include <algorithm>
#include <optional>

#include "base/text.hpp"

namespace runner {
namespace {

constexpr std::string_view assertion_opening = "assertion `";
constexpr std::string_view assertion_end = "` failed: ";

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// The bytes of a "[104, 105]" list as a byte check shows them, with what follows the list (a
// note of bytes left out); none when `text` is not such a list.
std::optional<std::string> listed_bytes(std::string_view text) {
    if (!text.starts_with('[')) return std::nullopt;
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string bytes;
    unsigned value = 0;
    bool digits = false;
    for (const char c : text.substr(1, close - 1)) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 255) return std::nullopt;
            digits = true;
        } else if (c == ',' && digits) {
            bytes += static_cast<char>(value);
            value = 0;
            digits = false;
        } else if (c != ' ') {
            return std::nullopt;
        }
    }
    if (digits) bytes += static_cast<char>(value);
    return bytes + std::string(text.substr(close + 1));
}

// A byte comparison's two sides as text, so that a dashboard shows an output mismatch as
// output rather than as numbers: each "left: [...]" and "right: [...]" line decoded.
std::string decoded_sides(std::string_view message) {
    std::string sides;
    std::size_t start = 0;
    while (start < message.size()) {
        const std::size_t end = std::min(message.find('\n', start), message.size());
        const std::string_view line = trimmed(message.substr(start, end - start));
        for (const std::string_view side : {std::string_view{"left"}, std::string_view{"right"}}) {
            const std::string label = std::string(side) + ": ";
            if (!line.starts_with(label)) continue;
            if (const std::optional<std::string> bytes = listed_bytes(line.substr(label.size()))) {
                sides += "\n\n" + std::string(side) + " as text:\n" + *bytes;
            }
        }
        start = end + 1;
    }
    return sides;
}

}  // namespace

std::string report_text(std::string_view bytes) {
    const std::string decoded = utf8_lossy(bytes);
    std::string text;
    text.reserve(decoded.size());
    append_control_escaped(text, decoded);
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF: no other character's bytes hold that run.
    for (std::size_t at = text.find("\xEF\xBF"); at != std::string::npos; at = text.find("\xEF\xBF", at + 3)) {
        if (at + 2 < text.size() && (text[at + 2] == '\xBE' || text[at + 2] == '\xBF')) text[at + 2] = '\xBD';
    }
    return text;
}

std::string failure_reason(std::string_view reason, std::string_view message) {
    if (!reason.empty()) return report_text(first_line(reason));
    std::string_view line = first_line(message);
    if (line.starts_with(assertion_opening)) {
        const auto end = line.find(assertion_end);
        if (end != std::string_view::npos && end + assertion_end.size() < line.size()) {
            line.remove_prefix(end + assertion_end.size());
        }
    }
    return report_text(line);
}

std::string failure_details(std::string_view reason, std::string_view message) {
    std::string text(message);
    if (const auto sides = reason.find('\n'); sides != std::string_view::npos) {
        text += '\n';
        text += reason.substr(sides + 1);
    }
    return report_text(text + decoded_sides(message));
}

}  // namespace runner
