#include "tool/tool_location.hpp"

#include <algorithm>

#include "process/child_process.hpp"
#include "tool/suite_variables.hpp"

namespace golden {

std::filesystem::path default_tool_path() {
    auto path = project_root() / "target" / "debug" / "vornik";
    if (!executable_extension.empty()) path.replace_extension(executable_extension);
    return path;
}

std::filesystem::path read_tool_path() {
    // Taken exactly as set, even empty and even when it is not text: the chosen location must
    // fail at the start, never be replaced silently by the default.
    const auto chosen = suite_native_setting("VORNIK_BINARY");
    return chosen ? std::filesystem::path{*chosen} : default_tool_path();
}

std::string slash_path(const std::filesystem::path& path) {
    std::string text = runner::utf8_lossy(runner::path_utf8(path));
    for (char& ch : text) {
        if (ch == '\\') ch = '/';
    }
    return text;
}

runner::NativeText native_slash_path(const std::filesystem::path& path) {
    runner::NativeText text = path.native();
    std::replace(text.begin(), text.end(), static_cast<runner::NativeText::value_type>('\\'),
                 static_cast<runner::NativeText::value_type>('/'));
    return text;
}

runner::NativeText shell_quoted(runner::NativeView text) {
    const runner::NativeText quote = runner::native_text("'");
    const runner::NativeText quote_in_word = runner::native_text("'\\''");
    runner::NativeText quoted = quote;
    for (const auto ch : text) {
        if (ch == quote.front()) {
            quoted += quote_in_word;
        } else {
            quoted += ch;
        }
    }
    quoted += quote;
    return quoted;
}

}  // namespace golden
