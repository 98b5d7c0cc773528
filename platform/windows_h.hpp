// The one doorway to <windows.h>: only *_windows.cpp files include it, and only through here.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/utf16.hpp"

namespace runner {

// wchar_t is a UTF-16 code unit on Windows; these views let the Windows wide-character calls
// share the portable UTF-16 conversions.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::u16string_view as_utf16(const wchar_t* text, std::size_t length) {
    return {reinterpret_cast<const char16_t*>(text), length};
}
inline std::u16string_view as_utf16(const wchar_t* text) { return as_utf16(text, std::wcslen(text)); }
inline const wchar_t* as_wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}
inline wchar_t* as_wide(std::u16string& text) { return reinterpret_cast<wchar_t*>(text.data()); }

}  // namespace runner
