#include <filesystem>
#include <string>

#include "platform/files.hpp"
#include "platform/long_path_windows.hpp"
#include "platform/utf16.hpp"
#include "platform/windows_h.hpp"
#include "runner/report/log_file.hpp"

namespace runner {
namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

IoResult<LogFile> LogFile::create(const std::string& path) {
    // In its long form, so that a log near the 260-character limit still opens; a device ("NUL")
    // keeps its own form.
    const std::u16string text = utf8_to_utf16(path);
    const std::wstring wide = long_path(std::filesystem::path{std::wstring(text.begin(), text.end())});
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return IoError::last_os_error();
    return LogFile(reinterpret_cast<std::intptr_t>(file));
}

IoStatus LogFile::write(std::string_view bytes) { return write_all(handle_, bytes); }

void LogFile::close() noexcept {
    if (handle_ != closed) ::CloseHandle(as_handle(handle_));
    handle_ = closed;
}

}  // namespace runner
