#include <algorithm>
#include <vector>

#include "platform/files.hpp"
#include "platform/windows_h.hpp"
#include "runner/console/terminal.hpp"

namespace runner {

bool has_console_attributes() { return true; }

namespace {

HANDLE stdout_handle() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// A console shows text by its code page, so UTF-8 goes to it as UTF-16; the report writes whole
// pieces, so no character is split between two calls.
IoStatus write_console(HANDLE handle, std::string_view bytes) {
    const std::u16string text = utf8_to_utf16(bytes);
    std::u16string_view rest = text;
    while (!rest.empty()) {
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
        DWORD written = 0;
        if (!WriteConsoleW(handle, rest.data(), piece, &written, nullptr)) return IoError::last_os_error();
        if (written == 0) return IoError::with_message(ErrorKind::WriteZero, "failed to write whole buffer");
        rest.remove_prefix(written);
    }
    return {};
}

IoStatus write_stream(DWORD which, std::string_view bytes) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == INVALID_HANDLE_VALUE) return IoError::last_os_error();
    // A process started without that stream (no console, no redirection) has nowhere to write;
    // its output is dropped rather than failing the run.
    if (handle == nullptr) return {};
    if (is_console(handle)) return write_console(handle, bytes);
    return write_all(reinterpret_cast<FileHandle>(handle), bytes);
}

}  // namespace

IoStatus write_stdout(std::string_view bytes) { return write_stream(STD_OUTPUT_HANDLE, bytes); }

// Writes are unbuffered. FlushFileBuffers would wait on a pipe until the reader has taken
// everything, which can hang the report behind a slow reader, so nothing is done.
IoStatus flush_stdout() { return {}; }

IoStatus write_stderr(std::string_view bytes) { return write_stream(STD_ERROR_HANDLE, bytes); }

// A write to a closed pipe fails with ERROR_NO_DATA instead of ending the process; nothing to set up.
void prepare_standard_streams() {}

std::optional<std::uint16_t> read_console_attributes() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(stdout_handle(), &info)) return std::nullopt;
    return info.wAttributes;
}

void write_console_attributes(std::uint16_t attributes) {
    (void)SetConsoleTextAttribute(stdout_handle(), attributes);
}

bool stdout_is_console() { return is_console(stdout_handle()); }

std::optional<std::string> stdout_pipe_name() {
    const HANDLE handle = stdout_handle();
    if (GetFileType(handle) != FILE_TYPE_PIPE) return std::nullopt;
    // FILE_NAME_INFO is a length followed by that many bytes of name, not terminated.
    constexpr std::size_t name_units = 32768;
    std::vector<DWORD> buffer((sizeof(DWORD) + name_units * sizeof(wchar_t)) / sizeof(DWORD) + 1);
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(),
                                      static_cast<DWORD>(buffer.size() * sizeof(DWORD)))) {
        return std::nullopt;
    }
    const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
    return utf16_to_utf8_lossy(as_utf16(info->FileName, info->FileNameLength / sizeof(wchar_t)));
}

}  // namespace runner
