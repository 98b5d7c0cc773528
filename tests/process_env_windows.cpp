#include "windows_h.hpp"

#include "process_env.hpp"

namespace golden {

// The system's copy is the one runner::env_var and new children read; the C runtime's copy
// (std::getenv) is left alone, since _putenv cannot hold an empty value.
void set_process_env(const char* name, const std::optional<std::string>& value) {
    const std::u16string wide_name = runner::utf8_to_utf16(name);
    if (value) {
        SetEnvironmentVariableW(runner::as_wide(wide_name), runner::as_wide(runner::utf8_to_utf16(*value)));
    } else {
        SetEnvironmentVariableW(runner::as_wide(wide_name), nullptr);
    }
}

}  // namespace golden
