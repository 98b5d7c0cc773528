#include "platform/windows_h.hpp"

#include <string>

#include "env_path.hpp"

// The system's wide copy: the C runtime's narrow one would turn what the code page cannot hold
// into "?".
std::filesystem::path env_path(const char* name) {
    const std::wstring wide_name{name, name + std::char_traits<char>::length(name)};
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        // Too small: the length returned counts the terminating null.
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}
