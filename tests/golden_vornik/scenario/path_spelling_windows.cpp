#include "platform/windows_h.hpp"

#include <algorithm>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "scenario/path_spelling.hpp"

namespace golden {
namespace {

// Text a path call writes into the buffer it is given: `call` returns the length written or,
// when the buffer is too small, the size it needs; 0 on failure.
template <class Call>
std::optional<std::wstring> path_text(Call call) {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length + 1);
    }
    return std::nullopt;
}

constexpr std::wstring_view long_prefix = L"\\\\?\\";
constexpr std::wstring_view long_unc_prefix = L"\\\\?\\UNC\\";

// The path without the long form's prefix, as most programs print it.
std::wstring plain(std::wstring path) {
    if (path.starts_with(long_unc_prefix)) return L"\\\\" + path.substr(long_unc_prefix.size());
    if (path.starts_with(long_prefix)) return path.substr(long_prefix.size());
    return path;
}

std::wstring with_prefix(const std::wstring& path) {
    if (path.starts_with(L"\\\\")) return std::wstring{long_unc_prefix} + path.substr(2);
    return std::wstring{long_prefix} + path;
}

// "C:\dir" with the drive letter in the other case; none without a drive letter.
std::optional<std::wstring> other_drive_case(const std::wstring& path) {
    if (path.size() < 2 || path[1] != L':' || !std::iswalpha(path[0])) return std::nullopt;
    std::wstring other = path;
    other[0] = std::iswupper(path[0]) ? static_cast<wchar_t>(std::towlower(path[0]))
                                      : static_cast<wchar_t>(std::towupper(path[0]));
    return other;
}

// A trailing separator says nothing; a root keeps its own.
std::wstring without_trailing_separator(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// The path as the file system ends it up: links resolved, in the case its names are stored in.
std::optional<std::wstring> final_path(const std::wstring& path) {
    const HANDLE file = CreateFileW(with_prefix(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    auto text = path_text([&](wchar_t* buffer, DWORD size) {
        return GetFinalPathNameByHandleW(file, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
    CloseHandle(file);
    if (!text) return std::nullopt;
    return plain(std::move(*text));
}

}  // namespace

std::vector<std::string> platform_path_forms(const std::filesystem::path& path) {
    std::vector<std::string> forms;
    if (path.empty()) return forms;
    auto absolute = path_text([&](wchar_t* buffer, DWORD size) {
        return GetFullPathNameW(path.c_str(), size, buffer, nullptr);
    });
    if (!absolute) return forms;
    const std::wstring full = without_trailing_separator(plain(std::move(*absolute)));
    // A root would stand in every path.
    if (full.size() <= 3 || full.find_first_not_of(L"\\") == std::wstring::npos) return forms;

    // Every spelling the system gives of the same file: as given, the long form of a short
    // name (a TEMP of "C:\Users\RUNNER~1\..."), the 8.3 short form, the final path.
    std::vector<std::wstring> bases{full};
    const auto add_base = [&](std::optional<std::wstring> text) {
        if (!text || text->empty()) return;
        std::wstring base = without_trailing_separator(plain(std::move(*text)));
        if (std::find(bases.begin(), bases.end(), base) == bases.end()) bases.push_back(std::move(base));
    };
    add_base(path_text([&](wchar_t* buffer, DWORD size) { return GetLongPathNameW(full.c_str(), buffer, size); }));
    add_base(path_text([&](wchar_t* buffer, DWORD size) { return GetShortPathNameW(full.c_str(), buffer, size); }));
    add_base(final_path(full));

    std::vector<std::wstring> texts;
    const auto add = [&](std::wstring text) {
        if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(std::move(text));
    };
    for (const std::wstring& base : bases) {
        std::vector<std::wstring> cased{base};
        if (auto other = other_drive_case(base)) cased.push_back(std::move(*other));
        for (const std::wstring& text : cased) {
            add(text);
            add(with_prefix(text));
            std::wstring slashed = text;
            std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
            add(std::move(slashed));
        }
    }
    for (const std::wstring& text : texts) {
        std::string utf8 = runner::utf8_lossy(runner::path_utf8(std::filesystem::path{text}));
        if (std::find(forms.begin(), forms.end(), utf8) == forms.end()) forms.push_back(std::move(utf8));
    }
    return forms;
}

// NTFS and FAT compare names without case; so does Wine on the folders it shows.
bool path_names_ignore_case() { return true; }

}  // namespace golden
