#include "platform/windows_h.hpp"

#include <cwchar>
#include <string_view>

#include "unit/support/process_env.hpp"

namespace golden {

// The system's copy is the one runner::env_var and new children read; the C runtime's copy
// (std::getenv) is left alone, since _putenv cannot hold an empty value.
void set_process_env(const char* name, const std::optional<runner::NativeText>& value) {
    const std::u16string wide_name = runner::utf8_to_utf16(name);
    SetEnvironmentVariableW(runner::as_wide(wide_name), value ? value->c_str() : nullptr);
}

std::vector<std::string> process_env_names() {
    std::vector<std::string> names;
    wchar_t* const block = GetEnvironmentStringsW();
    if (block == nullptr) return names;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::u16string_view text = runner::as_utf16(entry);
        // Entries such as "=C:=C:\dir" begin with "=" and are no variables of ours.
        if (text.front() == u'=') continue;
        names.push_back(runner::utf16_to_utf8_lossy(text.substr(0, text.find(u'='))));
    }
    FreeEnvironmentStringsW(block);
    return names;
}

}  // namespace golden
