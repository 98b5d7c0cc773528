/*
 * Renders an exit code in decimal, adding its 32-bit pattern in hexadecimal when it is negative.
 */
#include "process/exit_status.hpp"

#include "base/text.hpp"

namespace golden {

std::string exit_code_text(std::int32_t code) {
    std::string text = "exit code " + std::to_string(code);
    if (code >= 0) return text;
    const auto bits = static_cast<std::uint32_t>(code);
    text += " (0x";
    // Highest byte first, so -2147483645 gives (0x80000003).
    for (int shift = 24; shift >= 0; shift -= 8) runner::append_hex_byte(text, static_cast<unsigned char>(bits >> shift), true);
    return text + ")";
}

}  // namespace golden
