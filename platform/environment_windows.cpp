/*
 * Fetches the host name, environment and command line through the wide Windows calls and converts
 * between UTF-16 and UTF-8. The environment readers share wide_env_var and differ in how its
 * result leaves: strictly converted, as raw wide text, or with ill-formed parts replaced. The
 * pointer casts rely on wchar_t being 16 bits wide on Windows.
 */
#include "platform/windows_h.hpp"
// CommandLineToArgvW; needs the declarations of <windows.h> first.
#include <shellapi.h>

#include <memory>

#include "platform/environment.hpp"

namespace runner {

std::optional<std::string> host_name() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Goes in as the buffer's capacity with the terminator and comes back as the name's length
    // without it.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size) || size == 0) return std::nullopt;
    return utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(name), size));
}

namespace {

std::optional<std::u16string> wide_env_var(const char* name) {
    const std::u16string wide_name = utf8_to_utf16(name);
    // A first guess that spares most variables a second call. A value of 100 units returns 101,
    // the buffer grows to 101, and the next call returns 100, to which it is cut. It loops because
    // another thread may lengthen the variable between two calls.
    std::u16string value(64, u'\0');
    for (;;) {
        // A variable set to the empty text also returns 0; only the error code tells it apart.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(as_wide(wide_name), as_wide(value),
                                                     static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::u16string{};
        }
        // Too small: the length returned counts the terminating null.
        if (length >= value.size()) {
            value.resize(length);
            continue;
        }
        value.resize(length);
        return value;
    }
}

}  // namespace

std::optional<std::string> env_var(const char* name) {
    const std::optional<std::u16string> value = wide_env_var(name);
    if (!value) return std::nullopt;
    return utf16_to_utf8(*value);
}

std::optional<NativeText> env_var_native(const char* name) {
    const std::optional<std::u16string> value = wide_env_var(name);
    if (!value) return std::nullopt;
    return NativeText{reinterpret_cast<const wchar_t*>(value->data()), value->size()};
}

std::optional<std::string> env_var_os(const char* name) {
    const std::optional<std::u16string> value = wide_env_var(name);
    if (!value) return std::nullopt;
    return utf16_to_utf8_lossy(*value);
}

std::vector<RawArgument> process_arguments() {
    int count = 0;
    wchar_t** raw = CommandLineToArgvW(GetCommandLineW(), &count);
    if (raw == nullptr) return {};
    // The pointer array and the strings share one block, which a single LocalFree releases, also
    // when building the list throws.
    const std::unique_ptr<wchar_t*, decltype(&LocalFree)> owned(raw, &LocalFree);
    std::vector<RawArgument> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Only a view into that block, so the text must be converted into a string of its own
        // before the block is freed.
        const std::u16string_view argument = as_utf16(raw[i]);
        if (auto text = utf16_to_utf8(argument)) {
            arguments.push_back({std::move(*text), true});
        } else {
            // The debug rendering keeps an argument with unpaired surrogates in the list, so the
            // later ones hold their positions.
            arguments.push_back({utf16_debug(argument), false});
        }
    }
    return arguments;
}

NativeText native_text(std::string_view text) {
    const std::u16string wide = utf8_to_utf16(text);
    // The length is passed along, so a null inside the text does not cut it short.
    return {reinterpret_cast<const wchar_t*>(wide.data()), wide.size()};
}

std::string native_utf8(NativeView text) { return utf16_to_utf8_lossy(as_utf16(text.data(), text.size())); }

std::string native_debug(NativeView text) { return utf16_debug(as_utf16(text.data(), text.size())); }

std::string path_debug(const std::filesystem::path& path) { return native_debug(path.native()); }

}  // namespace runner
