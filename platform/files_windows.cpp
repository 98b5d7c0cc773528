#include <algorithm>
#include <vector>
#include <optional>
#include <string>

#include "platform/files.hpp"
#include "platform/long_path_windows.hpp"
#include "platform/utf16.hpp"
#include "platform/windows_h.hpp"

namespace runner {
namespace {

// The path in the form that lifts the length limit: absolute, "\\?\" before it (a device
// name such as NUL comes back as "\\.\NUL" and stays so).
std::wstring wide(const std::string& path) {
    const std::u16string text = utf8_to_utf16(path);
    return runner::long_path(std::filesystem::path{std::wstring(text.begin(), text.end())});
}

std::string narrow(const std::wstring& text) {
    return utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

HANDLE as_handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes the handle it is given, however the scope ends.
class Probe {
public:
    explicit Probe(HANDLE handle) : handle_(handle) {}
    ~Probe() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Opens what `path` leads to, links followed, for its attributes alone.
HANDLE open_probe(const std::string& path) {
    return CreateFileW(wide(path).c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The path of the open file with every link resolved, in its ordinary drive form.
std::optional<std::string> final_path(HANDLE file) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) {
            std::wstring text(buffer.data(), length);
            if (text.starts_with(L"\\\\?\\UNC\\")) text = L"\\\\" + text.substr(8);
            else if (text.starts_with(L"\\\\?\\")) text = text.substr(4);
            return narrow(text);
        }
        buffer.resize(length + 1);
    }
}

}  // namespace

IoStatus write_all(FileHandle file, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(as_handle(file), bytes.data(), piece, &written, nullptr)) return IoError::last_os_error();
        if (written == 0) return IoError::with_message(ErrorKind::WriteZero, "failed to write whole buffer");
        bytes.remove_prefix(written);
    }
    return {};
}

IoResult<FileHandle> create_file(const std::string& path, CreateMode mode) {
    const HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      mode == CreateMode::New ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    if (file == INVALID_HANDLE_VALUE) return IoError::last_os_error();
    return reinterpret_cast<FileHandle>(file);
}

IoStatus sync_and_close(FileHandle file) {
    if (!::FlushFileBuffers(as_handle(file))) {
        const IoError error = IoError::last_os_error();
        ::CloseHandle(as_handle(file));
        return error;
    }
    return close_written(file);
}

IoStatus close_written(FileHandle file) {
    if (!::CloseHandle(as_handle(file))) return IoError::last_os_error();
    return {};
}

void close_file(FileHandle file) noexcept { ::CloseHandle(as_handle(file)); }

namespace {

// Sets `attributes` through an open handle; false when the system refused.
bool set_attributes(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) return false;
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

}  // namespace

// The new file takes the old one's read-only, hidden and system marks, as a file edited in place
// would keep them. A read-only file refuses to be replaced, and an open one too: its mark is
// lifted for the rename (and given back when the rename fails). The mark is the file's, shared by
// all its names, so a read-only file with more than one (a hard link) is refused as it stands:
// lifting it would change the other names' file.
IoStatus rename_over(const std::string& from, const std::string& to) {
    constexpr DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const std::wstring target = wide(to);
    DWORD attributes = 0;
    bool lifted = false;
    const HANDLE old = ::CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (old != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(old, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            attributes = info.dwFileAttributes;
            if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && info.nNumberOfLinks == 1) {
                lifted = set_attributes(old, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
            }
        }
        ::CloseHandle(old);
    }
    if (!::MoveFileExW(wide(from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const IoError error = IoError::last_os_error();
        if (lifted) ::SetFileAttributesW(target.c_str(), attributes);
        return error;
    }
    if ((attributes & kept) != 0) {
        const DWORD now = ::GetFileAttributesW(target.c_str());
        if (now != INVALID_FILE_ATTRIBUTES) {
            ::SetFileAttributesW(target.c_str(), (now & ~DWORD{FILE_ATTRIBUTE_NORMAL}) | (attributes & kept));
        }
    }
    return {};
}

IoStatus remove_file(const std::string& path) {
    if (!::DeleteFileW(wide(path).c_str())) return IoError::last_os_error();
    return {};
}

bool is_directory(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

IoResult<PathTarget> path_target(const std::string& path) {
    const Probe probe{open_probe(path)};
    if (probe.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return PathTarget{PathTarget::Kind::Missing, path};
        }
        return IoError::os(static_cast<int>(error));
    }
    // NUL, CON, a named pipe: written where they stand.
    if (GetFileType(probe.get()) != FILE_TYPE_DISK) return PathTarget{PathTarget::Kind::Special, path};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(probe.get(), &info)) return IoError::last_os_error();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathTarget{PathTarget::Kind::Directory, path};
    return PathTarget{PathTarget::Kind::Regular, final_path(probe.get()).value_or(path)};
}

IoResult<FileHandle> open_existing(const std::string& path) {
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return IoError::last_os_error();
    return reinterpret_cast<FileHandle>(file);
}

// Renamed over a directory the system only says "access denied": this names the real reason.
IoError directory_in_the_way() {
    constexpr int directory_not_supported = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED
    return IoError::os(directory_not_supported);
}

// The new file takes its folder's rights, as every file made there does.
void keep_attributes(FileHandle, const std::string&) {}

// A report file here is opened as a file of its own, never through the console's handle.
bool is_standard_output(const std::string&) { return false; }

bool same_existing_file(const std::string& a, const std::string& b) {
    const Probe first{open_probe(a)};
    const Probe second{open_probe(b)};
    BY_HANDLE_FILE_INFORMATION left{};
    BY_HANDLE_FILE_INFORMATION right{};
    return first.get() != INVALID_HANDLE_VALUE && second.get() != INVALID_HANDLE_VALUE &&
           GetFileInformationByHandle(first.get(), &left) && GetFileInformationByHandle(second.get(), &right) &&
           left.dwVolumeSerialNumber == right.dwVolumeSerialNumber && left.nFileIndexHigh == right.nFileIndexHigh &&
           left.nFileIndexLow == right.nFileIndexLow;
}

std::uint64_t current_process_id() { return ::GetCurrentProcessId(); }

}  // namespace runner
