/*
 * Implements LogFile on a POSIX descriptor, which the handle field holds with -1 for none.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.hpp"
#include "runner/report/log_file.hpp"

namespace runner {

IoResult<LogFile> LogFile::create(const std::string& path) {
    int fd = -1;
    // A signal can interrupt the open before it is done, so EINTR means try again; other errors
    // are returned.
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return IoError::last_os_error();
    return LogFile(fd);
}

IoStatus LogFile::write(std::string_view bytes) { return write_all(handle_, bytes); }

void LogFile::close() noexcept {
    // Once set to `closed`, a repeated call does nothing; the system may have given the old number
    // to another file by then.
    if (handle_ != closed) ::close(static_cast<int>(handle_));
    handle_ = closed;
}

}  // namespace runner
