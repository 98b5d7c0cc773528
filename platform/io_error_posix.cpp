/*
 * Supplies the errno side of the I/O errors: the category for a code, the system's text for it,
 * and the calling thread's current code.
 */
#include <cerrno>
#include <cstring>

#include "platform/io_error.hpp"

namespace runner {

ErrorKind os_error_kind(int code) {
    switch (code) {
        case E2BIG: return ErrorKind::ArgumentListTooLong;
        case EADDRINUSE: return ErrorKind::AddrInUse;
        case EADDRNOTAVAIL: return ErrorKind::AddrNotAvailable;
        case EBUSY: return ErrorKind::ResourceBusy;
        case ECONNABORTED: return ErrorKind::ConnectionAborted;
        case ECONNREFUSED: return ErrorKind::ConnectionRefused;
        case ECONNRESET: return ErrorKind::ConnectionReset;
        case EDEADLK: return ErrorKind::Deadlock;
        // An exhausted quota counts as full storage, the same as ENOSPC below.
        case EDQUOT: return ErrorKind::StorageFull;
        case EEXIST: return ErrorKind::AlreadyExists;
        case EFBIG: return ErrorKind::FileTooLarge;
        case EINTR: return ErrorKind::Interrupted;
        case EINVAL: return ErrorKind::InvalidInput;
        case EISDIR: return ErrorKind::IsADirectory;
        case ELOOP: return ErrorKind::FilesystemLoop;
        case ENOENT: return ErrorKind::NotFound;
        case ENOMEM: return ErrorKind::OutOfMemory;
        case ENOSPC: return ErrorKind::StorageFull;
        case ENOSYS: return ErrorKind::Unsupported;
        case EMLINK: return ErrorKind::TooManyLinks;
        case ENAMETOOLONG: return ErrorKind::InvalidFilename;
        case ENOTCONN: return ErrorKind::NotConnected;
        case ENOTDIR: return ErrorKind::NotADirectory;
        case ENOTEMPTY: return ErrorKind::DirectoryNotEmpty;
        case EPIPE: return ErrorKind::BrokenPipe;
        case EROFS: return ErrorKind::ReadOnlyFilesystem;
        case ESPIPE: return ErrorKind::NotSeekable;
        case ESTALE: return ErrorKind::StaleNetworkFileHandle;
        case ETIMEDOUT: return ErrorKind::TimedOut;
        case ETXTBSY: return ErrorKind::ExecutableFileBusy;
        case EXDEV: return ErrorKind::CrossesDevices;
        // EACCES is a refusal by file permissions and EPERM an operation the caller may not
        // perform; callers see one category for both.
        case EACCES:
        case EPERM: return ErrorKind::PermissionDenied;
        // EWOULDBLOCK has the same value as EAGAIN on Linux, so this label covers both, and adding
        // the other would be a duplicate case.
        case EAGAIN: return ErrorKind::WouldBlock;
        // Codes without a label still keep their number and system text in the error value; just
        // the category is general.
        default: return ErrorKind::Uncategorized;
    }
}

std::string os_error_message(int code) {
    char buffer[256];
    // The GNU variant may return a static string instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    // The returned std::string copies the text before `buffer` goes out of scope.
    return text;
}

// errno is separate for each thread, but later library calls may change it, so read it first.
int last_os_error_code() { return errno; }

}  // namespace runner
