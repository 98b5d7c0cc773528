/*
 * Implements the runner's file operations with the wide-character Windows calls, converting each
 * UTF-8 path on the way in and returning failures as an `IoError` from the last error code. A
 * handle from `create_file` is the caller's to end with `sync_and_close` or `close_file`.
 */
#include "os/files.hpp"
#include "os/utf16.hpp"
#include "os/windows_h.hpp"

namespace runner {
namespace {

std::wstring wide(const std::string& path) {
    const std::u16string text = utf8_to_utf16(path);
    // char16_t and wchar_t are distinct types of the same width here, so the units are copied one
    // by one.
    return {text.begin(), text.end()};
}

HANDLE as_handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

IoResult<FileHandle> create_file(const std::string& path, CreateMode mode) {
    // While the file is open, others may read, rename or delete it, but not open it for writing.
    const HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      mode == CreateMode::New ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    if (file == INVALID_HANDLE_VALUE) return IoError::last_os_error();
    return reinterpret_cast<FileHandle>(file);
}

IoStatus sync_and_close(FileHandle file) {
    if (!::FlushFileBuffers(as_handle(file))) {
        // Taken before CloseHandle, which could replace the last error.
        const IoError error = IoError::last_os_error();
        ::CloseHandle(as_handle(file));
        return error;
    }
    if (!::CloseHandle(as_handle(file))) return IoError::last_os_error();
    return {};
}

void close_file(FileHandle file) noexcept { ::CloseHandle(as_handle(file)); }

IoStatus rename_over(const std::string& from, const std::string& to) {
    // Without the replace flag the move fails when `to` exists. Copying is not allowed, so a move
    // to another volume fails.
    if (!::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return IoError::last_os_error();
    }
    return {};
}

IoStatus remove_file(const std::string& path) {
    if (!::DeleteFileW(wide(path).c_str())) return IoError::last_os_error();
    return {};
}

bool is_directory(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    // The invalid value has every bit set, so the directory bit alone would report a missing path
    // as a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::uint64_t current_process_id() { return ::GetCurrentProcessId(); }

}  // namespace runner
