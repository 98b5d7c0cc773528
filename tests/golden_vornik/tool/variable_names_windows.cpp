#include "tool/variable_names.hpp"

#include <windows.h>

#include "platform/environment.hpp"

namespace golden {

std::vector<std::string> environment_names() {
    std::vector<std::string> names;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) return names;
    for (const wchar_t* entry = block; *entry != L'\0';) {
        const std::wstring_view text{entry};
        // Entries such as "=C:=C:\\dir" name a drive's folder, not a variable.
        if (!text.starts_with(L'=')) names.push_back(runner::native_utf8(text.substr(0, text.find(L'='))));
        entry += text.size() + 1;
    }
    FreeEnvironmentStringsW(block);
    return names;
}

}  // namespace golden
