// The long form of a path ("\\?\C:\...", "\\?\UNC\server\share\..."), which lifts the 260-character
// limit on every wide call it is given to. For the Windows platform files only, like the header it
// includes.
#pragma once

#include <filesystem>
#include <string>

#include "platform/windows_h.hpp"

namespace runner {

// Absolute against the current directory and prefixed; a path already in that form, or a
// device's ("\\.\"), as it is; the path as given where the system cannot make it absolute.
inline std::wstring long_path(const std::filesystem::path& path) {
    std::wstring full(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return path.native();
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length + 1);
    }
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace runner
