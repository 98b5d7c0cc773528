/*
 * Opens, writes and closes a log file through POSIX descriptors, retrying open and write when a
 * signal interrupts them. An existing file is emptied on creation.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "log_file.hpp"

namespace runner {

IoResult<LogFile> LogFile::create(const std::string& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return IoError::last_os_error();
    return LogFile(fd);
}

// One call may take only part of the bytes, so the loop goes on with the rest; after an error,
// earlier parts may already be in the file.
IoStatus LogFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return IoError::last_os_error();
        }
        if (written == 0) return IoError::with_message(ErrorKind::WriteZero, "failed to write whole buffer");
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

void LogFile::close() noexcept {
    if (handle_ != closed) ::close(static_cast<int>(handle_));
    handle_ = closed;
}

}  // namespace runner
