// UTF-16 text, as the Windows interfaces speak it, to and from UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runner {

// `text` as UTF-8, or none when it holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);
// `text` as UTF-8 with each unpaired surrogate replaced by U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);
// `text` in double quotes for a failure message: valid text escaped as `quoted` does, each
// unpaired surrogate as \u{d800} and the like.
std::string utf16_debug(std::u16string_view text);
// `bytes` as UTF-16, each ill-formed UTF-8 sequence replaced by U+FFFD.
std::u16string utf8_to_utf16(std::string_view bytes);

}  // namespace runner
