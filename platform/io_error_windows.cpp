/*
 * Supplies the Windows side of the I/O errors: the category for a code, the system's text for it,
 * and the calling thread's last code. Win32 and Winsock codes go through one switch, which works
 * because Winsock numbers start at 10000, clear of the Win32 codes listed here. Text comes from
 * the system as UTF-16 and leaves as UTF-8.
 */
#include <cwctype>
#include <memory>

#include "platform/io_error.hpp"
#include "platform/windows_h.hpp"

namespace runner {
namespace {

// Newer codes that the MinGW headers lack.
constexpr DWORD error_directory_not_supported = 336;
constexpr DWORD error_disk_quota_exceeded = 1295;

}  // namespace

ErrorKind os_error_kind(int code) {
    // Windows codes are unsigned DWORDs while the shared interface passes int; the cast restores
    // the type of the labels.
    switch (static_cast<DWORD>(code)) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ErrorKind::NotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
        case WSAEACCES: return ErrorKind::PermissionDenied;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: return ErrorKind::AlreadyExists;
        case ERROR_BROKEN_PIPE:
        // ERROR_NO_DATA is what a write to a pipe reports while the other end is closing, hence
        // its place with the broken pipes.
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED: return ErrorKind::BrokenPipe;
        case ERROR_INVALID_PARAMETER:
        case WSAEINVAL: return ErrorKind::InvalidInput;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ErrorKind::OutOfMemory;
        case ERROR_DIRECTORY: return ErrorKind::NotADirectory;
        case error_directory_not_supported: return ErrorKind::IsADirectory;
        case ERROR_DIR_NOT_EMPTY: return ErrorKind::DirectoryNotEmpty;
        case ERROR_WRITE_PROTECT: return ErrorKind::ReadOnlyFilesystem;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case error_disk_quota_exceeded: return ErrorKind::StorageFull;
        case ERROR_SEEK_ON_DEVICE: return ErrorKind::NotSeekable;
        case ERROR_FILE_TOO_LARGE: return ErrorKind::FileTooLarge;
        case ERROR_BUSY:
        // Another process holding the file open or a range of it locked counts as busy, not as
        // denied permission.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return ErrorKind::ResourceBusy;
        case ERROR_POSSIBLE_DEADLOCK: return ErrorKind::Deadlock;
        case ERROR_NOT_SAME_DEVICE: return ErrorKind::CrossesDevices;
        case ERROR_TOO_MANY_LINKS: return ErrorKind::TooManyLinks;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME: return ErrorKind::InvalidFilename;
        case ERROR_CANT_RESOLVE_FILENAME: return ErrorKind::FilesystemLoop;
        case ERROR_CALL_NOT_IMPLEMENTED:
        case ERROR_NOT_SUPPORTED: return ErrorKind::Unsupported;
        // I/O that was cancelled ends with this code and is reported as a timeout, along with the
        // real wait timeouts.
        case ERROR_OPERATION_ABORTED:
        case ERROR_SEM_TIMEOUT:
        case WAIT_TIMEOUT:
        case ERROR_TIMEOUT:
        case WSAETIMEDOUT: return ErrorKind::TimedOut;
        case ERROR_HANDLE_EOF: return ErrorKind::UnexpectedEof;
        case WSAEWOULDBLOCK: return ErrorKind::WouldBlock;
        case WSAEINTR: return ErrorKind::Interrupted;
        case WSAEADDRINUSE: return ErrorKind::AddrInUse;
        case WSAEADDRNOTAVAIL: return ErrorKind::AddrNotAvailable;
        case WSAECONNABORTED: return ErrorKind::ConnectionAborted;
        case WSAECONNREFUSED: return ErrorKind::ConnectionRefused;
        case WSAECONNRESET: return ErrorKind::ConnectionReset;
        case WSAENOTCONN: return ErrorKind::NotConnected;
        // Sending on a socket after its sending side was shut down matches EPIPE on POSIX, so it
        // gets the same category.
        case WSAESHUTDOWN: return ErrorKind::BrokenPipe;
        default: return ErrorKind::Uncategorized;
    }
}

std::string os_error_message(int code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
    // argument, which is why the address of `buffer` is cast. IGNORE_INSERTS leaves placeholders
    // such as %1 as they are, since no arguments are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        // Read before the strings are built, because their allocations could change the last
        // error.
        const DWORD failure = GetLastError();
        return "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
               std::to_string(failure) + ")";
    }
    // The system's buffer must be released with LocalFree; the owner does so even if the
    // conversion below throws.
    const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(buffer, &LocalFree);
    // Counts the characters to keep: "Access is denied.\r\n" has 19 and ends up as 17, without its
    // line break. A text of whitespace alone shrinks to 0 and gives an empty message.
    std::size_t end = length;
    // System messages end in ".\r\n", sometimes with a space before the line break.
    while (end > 0 && std::iswspace(static_cast<wint_t>(buffer[end - 1]))) --end;
    return utf16_to_utf8_lossy(as_utf16(buffer, end));
}

// The next Windows call may overwrite this value, so fetch it before closing handles or formatting
// text.
int last_os_error_code() { return static_cast<int>(GetLastError()); }

}  // namespace runner
