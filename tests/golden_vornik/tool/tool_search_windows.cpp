/*
 * Tries PATH's folders in order and, within each, the name as given before the name with each
 * extension, so an earlier folder wins over an earlier extension.
 */
#include "tool/tool_search.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "platform/environment.hpp"

namespace golden {
namespace {

std::vector<std::wstring> split(const std::wstring& text) {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Without a further semicolon, find gives npos; min turns that into the text's end, and
        // start then passes the size, which ends the loop. Empty parts are dropped: "a;;b" gives a
        // and b.
        const std::size_t end = std::min(text.find(L';', start), text.size());
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::optional<std::filesystem::path> found_on_path(const std::filesystem::path& program) {
    if (program.empty() || program.has_parent_path()) return program;
    const auto path = runner::env_var_native("PATH");
    if (!path) return std::nullopt;
    const auto extensions_text = runner::env_var_native("PATHEXT");
    std::vector<std::wstring> extensions{L""};
    for (const std::wstring& extension : split(extensions_text ? *extensions_text : L".COM;.EXE;.BAT;.CMD")) {
        extensions.push_back(extension);
    }
    for (const std::wstring& folder : split(*path)) {
        for (const std::wstring& extension : extensions) {
            std::filesystem::path candidate = std::filesystem::path{folder} / program;
            // Appended, not replaced, so a dot in the name survives: "tool.v2" is tried as
            // "tool.v2.EXE".
            candidate += extension;
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error)) return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace golden
