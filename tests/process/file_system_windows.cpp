#include "os/windows_h.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/environment.hpp"
#include "os/files.hpp"
#include "process/file_system.hpp"
#include "process/owned_handle.hpp"

namespace golden::files {
namespace {

using runner::IoError;
using runner::IoResult;
using runner::IoStatus;

HANDLE native(const OwnedHandle& file) { return reinterpret_cast<HANDLE>(file.get()); }

OwnedHandle owned(HANDLE handle) { return OwnedHandle{reinterpret_cast<std::intptr_t>(handle)}; }

// Other processes (a scanner, the tool itself) may hold files open; sharing everything lets
// both sides proceed.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool is_dot_entry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// What could not be removed, and why.
struct RemovalFailure {
    DWORD code;
    std::wstring path;
};
using Removal = std::optional<RemovalFailure>;

bool is_gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

Removal last_failure(const std::wstring& path) {
    const DWORD error = GetLastError();
    if (is_gone(error)) return std::nullopt;
    return RemovalFailure{error, path};
}

// A path in the long form below as it was given, for messages.
std::wstring without_long_prefix(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (path.starts_with(L"\\\\?\\")) return path.substr(4);
    return path;
}

// Removes a tree by handles: each entry is opened itself (a link or junction as the link, never
// its target), its attributes read and its deletion asked through that handle. A folder is held
// open, without sharing the right to delete, from before it is listed until it is gone, so that
// neither it nor any folder above it can be moved away and replaced by a link meanwhile: the path
// names built below it always lead where the walk has been. `path` also names things in
// messages.
class TreeRemoval {
public:
    explicit TreeRemoval(const EnterHook* before_entering) : before_entering_(before_entering) {}

    // `listed`: the attributes the folder above (or the caller) saw at that name.
    Removal remove_entry(const std::wstring& path, DWORD listed) {
        const bool folder = (listed & FILE_ATTRIBUTE_DIRECTORY) != 0 && (listed & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (folder && before_entering_ != nullptr) (*before_entering_)(without_long_prefix(path));
        // A folder is held against moves; a file is shared, since the tool may still hold it open.
        const DWORD share = folder ? FILE_SHARE_READ | FILE_SHARE_WRITE : share_all;
        const DWORD access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | (folder ? FILE_LIST_DIRECTORY : 0);
        const OwnedHandle entry = owned(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!entry) return last_failure(path);
        // What the handle holds decides, not what the listing said a moment before.
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(native(entry), &info)) return last_failure(path);
        const DWORD attributes = info.dwFileAttributes;
        // A read-only entry refuses deletion until its attribute is cleared.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) clear_read_only(native(entry), attributes);
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            if (delete_on_close(native(entry))) return std::nullopt;
            return last_failure(path);
        }
        return remove_directory(path, native(entry));
    }

private:
    // Empties the folder held by `dir`, then removes it; the first failure when it still exists.
    // A file that is deleted while still open stays listed ("delete pending") until its last
    // handle closes, so the folder reads as not empty for a moment: that is tried again, 50
    // times in all, yielding in between.
    Removal remove_directory(const std::wstring& path, HANDLE dir) {
        constexpr int tries = 50;
        Removal failed;
        for (int attempt = 0; attempt < tries; ++attempt) {
            failed.reset();
            const bool listed = list_directory(dir, [&](const std::wstring& name, DWORD attributes) {
                Removal child = remove_entry(path + L'\\' + name, attributes);
                if (!failed) failed = std::move(child);
            });
            if (!listed && !failed) failed = last_failure(path);
            if (delete_on_close(dir)) return std::nullopt;
            const DWORD error = GetLastError();
            if (error != ERROR_DIR_NOT_EMPTY) return failed ? failed : RemovalFailure{error, path};
            std::this_thread::yield();
        }
        return failed ? failed : RemovalFailure{ERROR_DIR_NOT_EMPTY, path};
    }

    // Calls `each` with the name and attributes of every entry of the folder held by `dir`, from
    // its start, through that handle: a second open by name would be refused while the walk
    // holds the folder. False, with the system's error, when the listing failed.
    template <class Each>
    static bool list_directory(HANDLE dir, const Each& each) {
        std::vector<std::byte> buffer(16 * 1024);
        FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
        while (GetFileInformationByHandleEx(dir, kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
            kind = FileIdBothDirectoryInfo;
            for (std::size_t at = 0;;) {
                const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
                const std::wstring name{entry->FileName, entry->FileNameLength / sizeof(wchar_t)};
                if (!is_dot_entry(name.c_str())) each(name, entry->FileAttributes);
                if (entry->NextEntryOffset == 0) break;
                at += entry->NextEntryOffset;
            }
        }
        return GetLastError() == ERROR_NO_MORE_FILES;
    }

    static void clear_read_only(HANDLE entry, DWORD attributes) {
        FILE_BASIC_INFO basic{};
        if (!GetFileInformationByHandleEx(entry, FileBasicInfo, &basic, sizeof basic)) return;
        basic.FileAttributes = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic);
    }

    // The entry goes when its last handle closes; a folder only once it is empty.
    static bool delete_on_close(HANDLE entry) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    }

    const EnterHook* before_entering_;
};


// Text that a system call writes into the buffer it is given, as GetTempPathW does: `call`
// returns the length written, or, when the buffer is too small, the size it needs (null
// included), or 0 on failure. The buffer grows until the text fits.
template <class Call>
IoResult<std::wstring> system_text(Call call) {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD length = call(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return IoError::last_os_error();
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length + 1);
    }
}

// The path in the form that lifts the MAX_PATH limit on every call here: absolute, and
// prefixed with \\?\ (\\?\UNC\ for a share), so that a tree deeper than 260 characters
// goes too.
std::wstring long_form(const std::filesystem::path& path) {
    auto full = system_text([&](DWORD size, wchar_t* buffer) { return GetFullPathNameW(path.c_str(), size, buffer, nullptr); });
    if (!full) return path.native();
    const std::wstring& absolute = *full;
    if (absolute.starts_with(L"\\\\?\\") || absolute.starts_with(L"\\\\.\\")) return absolute;
    if (absolute.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + absolute.substr(2);
    return L"\\\\?\\" + absolute;
}

bool names_directory(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(long_form(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

IoStatus remove_tree_walk(const std::filesystem::path& path, const EnterHook* before_entering) noexcept {
    try {
        const std::wstring target = long_form(path);
        const DWORD attributes = GetFileAttributesW(target.c_str());
        Removal failed = attributes == INVALID_FILE_ATTRIBUTES ? last_failure(target)
                                                               : TreeRemoval{before_entering}.remove_entry(target, attributes);
        if (!failed) return {};
        return IoError::at_path(IoError::os(static_cast<int>(failed->code)), without_long_prefix(failed->path));
    } catch (...) {
        // Allocation failure while building child paths.
        return IoError::kind_only(runner::ErrorKind::OutOfMemory);
    }
}

}  // namespace

IoResult<std::filesystem::path> temp_dir() {
    auto reported = system_text([](DWORD size, wchar_t* buffer) { return GetTempPathW(size, buffer); });
    if (!reported) return reported.error();
    // Where neither TMP nor TEMP names one, the private temporary directory a build tool gives a
    // test (TEST_TMPDIR) comes before the system's fallbacks (the profile, the Windows folder).
    const auto set = [](const char* name) {
        const std::optional<runner::NativeText> value = runner::env_var_native(name);
        return value && !value->empty();
    };
    if (!set("TMP") && !set("TEMP") && set("TEST_TMPDIR")) *reported = *runner::env_var_native("TEST_TMPDIR");
    // GetTempPathW takes TMP or TEMP as written, which may be relative: join it onto the
    // current directory, as it stands.
    std::filesystem::path path{*reported};
    if (path.is_relative()) {
        auto current = system_text([](DWORD size, wchar_t* buffer) { return GetCurrentDirectoryW(size, buffer); });
        if (!current) return current.error();
        path = std::filesystem::path{*current} / path;
    }
    return path;
}

IoStatus create_directory(const std::filesystem::path& path) {
    if (!CreateDirectoryW(long_form(path).c_str(), nullptr)) return IoError::last_os_error();
    return {};
}

IoStatus create_private_directory(const std::filesystem::path& path) { return files::create_directory(path); }

IoStatus create_directories(const std::filesystem::path& path) {
    if (path.empty()) return {};
    if (CreateDirectoryW(long_form(path).c_str(), nullptr)) return {};
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS && names_directory(path)) return {};
    const bool parent_missing = error == ERROR_PATH_NOT_FOUND;
    if (!parent_missing || !path.has_relative_path() || path.parent_path() == path) {
        return IoError::os(static_cast<int>(error));
    }
    if (IoStatus parent = files::create_directories(path.parent_path()); !parent) return parent;
    if (CreateDirectoryW(long_form(path).c_str(), nullptr)) return {};
    // Another creator may have won the race; that is still success.
    const DWORD again = GetLastError();
    if (again == ERROR_ALREADY_EXISTS && names_directory(path)) return {};
    return IoError::os(static_cast<int>(again));
}

IoStatus write_file(const std::filesystem::path& path, std::string_view bytes) {
    OwnedHandle file = owned(CreateFileW(long_form(path).c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return IoError::last_os_error();
    if (IoStatus written = runner::write_all(file.get(), bytes); !written) return written;
    if (!CloseHandle(reinterpret_cast<HANDLE>(file.release()))) return IoError::last_os_error();
    return {};
}

IoStatus replace_file(const std::filesystem::path& path, std::string_view bytes) {
    return runner::replace_file(runner::path_utf8(path), bytes);
}

IoResult<std::string> read_file(const std::filesystem::path& path) {
    const OwnedHandle file = owned(CreateFileW(long_form(path).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return IoError::last_os_error();
    std::string bytes;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(native(file), &size) && size.QuadPart > 0) bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    char chunk[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(native(file), chunk, sizeof chunk, &got, nullptr)) return IoError::last_os_error();
        if (got == 0) return bytes;
        bytes.append(chunk, got);
    }
}

IoStatus remove_tree(const std::filesystem::path& path, const EnterHook& before_entering) noexcept {
    return remove_tree_walk(path, &before_entering);
}

IoStatus remove_tree(const std::filesystem::path& path) noexcept { return remove_tree_walk(path, nullptr); }

}  // namespace golden::files
