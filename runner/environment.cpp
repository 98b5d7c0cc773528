/*
 * Converts between UTF-8 text and paths by way of char8_t strings, which std::filesystem takes as
 * UTF-8 on every platform.
 */
#include "environment.hpp"

namespace runner {

std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace runner
