/*
 * Converts between UTF-8 text and filesystem paths by way of the native text form.
 */
#include "os/environment.hpp"

namespace runner {

std::filesystem::path utf8_path(std::string_view text) { return std::filesystem::path(native_text(text)); }

std::string path_utf8(const std::filesystem::path& path) { return native_utf8(path.native()); }

}  // namespace runner
