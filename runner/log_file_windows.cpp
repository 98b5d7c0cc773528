/*
 * Opens, writes and closes a log file through Win32 handles, which are stored as integers and cast
 * back for each call. An existing file is emptied on creation, and others may open it for reading
 * or writing meanwhile.
 */
#include <climits>

#include "log_file.hpp"
#include "utf16.hpp"
#include "windows_h.hpp"

namespace runner {
namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

IoResult<LogFile> LogFile::create(const std::string& path) {
    const std::u16string wide = utf8_to_utf16(path);
    const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return IoError::last_os_error();
    return LogFile(reinterpret_cast<std::intptr_t>(file));
}

IoStatus LogFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit length, so a larger buffer goes out in several rounds; the loop
        // also picks up what a partial write left.
        const DWORD chunk = bytes.size() > UINT_MAX ? UINT_MAX : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(as_handle(handle_), bytes.data(), chunk, &written, nullptr)) return IoError::last_os_error();
        if (written == 0) return IoError::with_message(ErrorKind::WriteZero, "failed to write whole buffer");
        bytes.remove_prefix(written);
    }
    return {};
}

void LogFile::close() noexcept {
    if (handle_ != closed) ::CloseHandle(as_handle(handle_));
    handle_ = closed;
}

}  // namespace runner
