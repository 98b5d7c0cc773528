#include "platform/windows_h.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/files.hpp"
#include "platform/owned_handle.hpp"

namespace runner::files {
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

// The system's own open of a name relative to an open folder (ntdll's NtCreateFile with a root
// folder): its cost does not grow with the depth of the tree, and no path length limit applies
// to the walk below its top. Found at run time; the Win32 layer has no such call.
struct UnicodeString {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};
struct ObjectAttributes {
    ULONG Length;
    HANDLE RootDirectory;
    UnicodeString* ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};
struct IoStatusBlock {
    union {
        LONG Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
};
using NtCreateFileCall = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, ObjectAttributes*, IoStatusBlock*, PLARGE_INTEGER, ULONG,
                                      ULONG, ULONG, ULONG, PVOID, ULONG);
using StatusToErrorCall = ULONG(NTAPI*)(LONG);

struct NtCalls {
    NtCreateFileCall create = nullptr;
    StatusToErrorCall to_error = nullptr;
};

const NtCalls& nt_calls() {
    static const NtCalls calls = [] {
        NtCalls found;
        if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
            found.create = reinterpret_cast<NtCreateFileCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
            found.to_error =
                reinterpret_cast<StatusToErrorCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
        }
        return found;
    }();
    return calls;
}

constexpr ULONG obj_case_insensitive = 0x40;
constexpr ULONG file_open = 1;
constexpr ULONG file_synchronous_io_nonalert = 0x20;
constexpr ULONG file_open_for_backup_intent = 0x4000;
constexpr ULONG file_open_reparse_point = 0x00200000;

// Opens `name` in the folder held by `folder`, the entry itself (a link as the link); a null
// handle with the system's error set when it fails.
HANDLE open_in(HANDLE folder, const std::wstring& name, ACCESS_MASK access, DWORD share) {
    const NtCalls& nt = nt_calls();
    if (nt.create == nullptr || nt.to_error == nullptr) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return nullptr;
    }
    if (name.size() * sizeof(wchar_t) > 0xFFFE) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    UnicodeString text{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                       static_cast<USHORT>(name.size() * sizeof(wchar_t)), const_cast<PWSTR>(name.c_str())};
    ObjectAttributes attributes{sizeof(ObjectAttributes), folder, &text, obj_case_insensitive, nullptr, nullptr};
    IoStatusBlock io{};
    HANDLE opened = nullptr;
    const LONG status = nt.create(&opened, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, share, file_open,
                                  file_synchronous_io_nonalert | file_open_for_backup_intent | file_open_reparse_point,
                                  nullptr, 0);
    if (status < 0) {
        SetLastError(nt.to_error(status));
        return nullptr;
    }
    return opened;
}

// Failures worth another try: a file deleted while still open stays listed ("delete pending")
// and refuses a new open until its last handle closes; a scanner or a process being stopped lets
// go of a file in a moment. Anything else (a name past the system's limit, no right) stands.
bool may_pass(DWORD error) {
    return error == ERROR_DIR_NOT_EMPTY || error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

// Removes a tree by handles, without recursion: each entry is opened by its name relative to the
// open folder that holds it (a link or junction as the link, never its target), its attributes
// read and its deletion asked through that handle. A folder is held open, without sharing the
// right to delete, from before it is listed until it is gone, so that neither it nor any folder
// above it can be moved away and replaced by a link meanwhile. A folder is given the delete
// disposition only once everything in it went; every failure below reaches the result. Tries
// again are counted for the whole walk, not per folder.
class TreeRemoval {
public:
    explicit TreeRemoval(const EnterHook* before_entering) : before_entering_(before_entering) {}

    Removal remove(const std::wstring& top) {
        const DWORD listed = GetFileAttributesW(top.c_str());
        if (listed == INVALID_FILE_ATTRIBUTES) return last_failure(top);
        const bool folder = is_folder(listed);
        if (folder && before_entering_ != nullptr) (*before_entering_)(without_long_prefix(top));
        OwnedHandle entry = owned(CreateFileW(top.c_str(), access_for(folder), share_for(folder), nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!entry) return last_failure(top);
        // The long form names the top in every message below it.
        return walk(std::move(entry), top);
    }

private:
    // A folder being emptied: its handle, its name in the folder above (the whole path for the
    // top), the folders in it still to enter, and the first failure in it that stands.
    struct Folder {
        OwnedHandle handle;
        std::wstring name;
        std::vector<std::wstring> to_enter;
        bool listed = false;
        Removal failed;
    };

    static bool is_folder(DWORD attributes) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    }
    // A folder is held against moves; a file is shared, since the tool may still hold it open.
    static DWORD share_for(bool folder) { return folder ? FILE_SHARE_READ | FILE_SHARE_WRITE : share_all; }
    static ACCESS_MASK access_for(bool folder) {
        return DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | (folder ? FILE_LIST_DIRECTORY : 0);
    }

    // The path of `name` in the innermost folder, for a message or the hook: built only then.
    std::wstring path_of(const std::wstring& name) const {
        std::wstring path;
        for (const Folder& folder : folders_) {
            if (!path.empty()) path += L'\\';
            path += folder.name;
        }
        if (!name.empty()) path += L'\\' + name;
        return path;
    }

    void note(Folder& folder, DWORD error, const std::wstring& name) {
        if (!folder.failed) folder.failed = RemovalFailure{error, path_of(name)};
    }

    Removal walk(OwnedHandle top, const std::wstring& path) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(native(top), &info)) return last_failure(path);
        if (!is_folder(info.dwFileAttributes)) {
            if (remove_leaf(native(top), info)) return std::nullopt;
            return last_failure(path);
        }
        clear_read_only(native(top), info.dwFileAttributes);
        folders_.push_back(Folder{std::move(top), path, {}, false, std::nullopt});
        Removal result;
        while (!folders_.empty()) {
            Folder& folder = folders_.back();
            if (!folder.listed) {
                list(folder);
                continue;
            }
            if (!folder.to_enter.empty()) {
                std::wstring name = std::move(folder.to_enter.back());
                folder.to_enter.pop_back();
                enter(folder, name);
                continue;
            }
            // Everything in it was handled: it goes once its own entries are gone, or it is tried
            // again while the walk has tries left and what stopped it may pass.
            if (!folder.failed && !delete_on_close(native(folder.handle))) note(folder, GetLastError(), {});
            if (folder.failed && may_pass(folder.failed->code) && tries_left_ > 0) {
                --tries_left_;
                folder.failed.reset();
                folder.listed = false;
                Sleep(tries_left_ > 40 ? 0 : 10);
                continue;
            }
            Removal failed = std::move(folder.failed);
            std::wstring name = std::move(folder.name);
            folder.handle.reset();
            folders_.pop_back();
            // A folder whose entries were all deleted but are still open elsewhere may accept the
            // disposition and yet stay when its handle closes: only its absence counts, and while
            // tries are left it is entered again.
            if (!failed && still_there(name)) {
                if (tries_left_ > 0) {
                    --tries_left_;
                    Sleep(10);
                    if (!folders_.empty()) {
                        folders_.back().to_enter.push_back(std::move(name));
                        continue;
                    }
                    OwnedHandle again = owned(CreateFileW(path.c_str(), access_for(true), share_for(true), nullptr,
                                                          OPEN_EXISTING,
                                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
                    if (again) {
                        folders_.push_back(Folder{std::move(again), path, {}, false, std::nullopt});
                        continue;
                    }
                }
                failed = RemovalFailure{ERROR_DIR_NOT_EMPTY, folders_.empty() ? path : path_of(name)};
            }
            if (folders_.empty()) {
                result = std::move(failed);
            } else if (failed) {
                Folder& above = folders_.back();
                if (!above.failed) above.failed = std::move(failed);
            }
        }
        return result;
    }

    // Lists the folder from its start: every entry that is not a folder goes at once, folders
    // wait to be entered.
    void list(Folder& folder) {
        folder.listed = true;
        const bool done = list_directory(native(folder.handle), [&](const std::wstring& name, DWORD attributes) {
            if (is_folder(attributes)) {
                folder.to_enter.push_back(name);
                return;
            }
            const OwnedHandle entry = owned(open_in(native(folder.handle), name, access_for(false), share_for(false)));
            if (!entry) {
                if (!is_gone(GetLastError())) note(folder, GetLastError(), name);
                return;
            }
            BY_HANDLE_FILE_INFORMATION info{};
            if (!GetFileInformationByHandle(native(entry), &info)) {
                note(folder, GetLastError(), name);
            } else if (is_folder(info.dwFileAttributes)) {
                // It became a folder since the listing: entered like the others.
                folder.to_enter.push_back(name);
            } else if (!remove_leaf(native(entry), info)) {
                note(folder, GetLastError(), name);
            }
        });
        if (!done) note(folder, GetLastError(), {});
    }

    // Whether the folder just closed, `name` in the innermost one left (the top when none is),
    // still stands.
    bool still_there(const std::wstring& name) const {
        if (folders_.empty()) return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
        const OwnedHandle still = owned(open_in(native(folders_.back().handle), name, FILE_READ_ATTRIBUTES, share_all));
        return static_cast<bool>(still) || !is_gone(GetLastError());
    }

    void enter(Folder& folder, const std::wstring& name) {
        if (before_entering_ != nullptr) (*before_entering_)(without_long_prefix(path_of(name)));
        OwnedHandle entry = owned(open_in(native(folder.handle), name, access_for(true), share_for(true)));
        if (!entry) {
            if (!is_gone(GetLastError())) note(folder, GetLastError(), name);
            return;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(native(entry), &info)) {
            note(folder, GetLastError(), name);
            return;
        }
        // What the handle holds decides: a link that took the folder's place goes as a link.
        if (!is_folder(info.dwFileAttributes)) {
            if (!remove_leaf(native(entry), info)) note(folder, GetLastError(), name);
            return;
        }
        // A read-only folder refuses deletion; a folder has one name, so only it changes.
        clear_read_only(native(entry), info.dwFileAttributes);
        folders_.push_back(Folder{std::move(entry), name, {}, false, std::nullopt});
    }

    // Deletes a file or link through its handle. The disposition that ignores the read-only
    // attribute comes first, and takes the name at once; where the system lacks it, a read-only
    // file with one name is made writable first, but one with more (a hard link to a file
    // elsewhere) is never changed: its attributes are the other names' too. False with the
    // system's error set.
    static bool remove_leaf(HANDLE entry, const BY_HANDLE_FILE_INFORMATION& info) {
        if (delete_ignoring_read_only(entry)) return true;
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            if (info.nNumberOfLinks > 1) {
                SetLastError(ERROR_ACCESS_DENIED);
                return false;
            }
            clear_read_only(entry, info.dwFileAttributes);
        }
        return delete_on_close(entry);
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
        if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return;
        FILE_BASIC_INFO basic{};
        if (!GetFileInformationByHandleEx(entry, FileBasicInfo, &basic, sizeof basic)) return;
        basic.FileAttributes = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic);
    }

    // FileDispositionInfoEx with its flags, as the system's headers name them from Windows 10 on.
    static bool delete_ignoring_read_only(HANDLE entry) {
        constexpr auto disposition_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
        constexpr ULONG delete_flag = 0x1;
        constexpr ULONG posix_semantics = 0x2;
        constexpr ULONG ignore_read_only = 0x10;
        ULONG flags = delete_flag | posix_semantics | ignore_read_only;
        return SetFileInformationByHandle(entry, disposition_ex, &flags, sizeof flags) != 0;
    }

    // The entry goes when its last handle closes; a folder only once it is empty.
    static bool delete_on_close(HANDLE entry) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    }

    const EnterHook* before_entering_;
    std::vector<Folder> folders_;
    // For the whole walk: a file held at any depth costs at most these many passes.
    int tries_left_ = 50;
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
        Removal failed = TreeRemoval{before_entering}.remove(target);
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

}  // namespace runner::files
