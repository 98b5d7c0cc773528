/*
 * Implements the runner's file operations with POSIX calls, turning each failure into an `IoError`
 * taken from errno. A descriptor from `create_file` belongs to the caller until `sync_and_close`
 * or `close_file` ends it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/files.hpp"

namespace runner {

IoResult<FileHandle> create_file(const std::string& path, CreateMode mode) {
    // O_CLOEXEC keeps the descriptor out of programs the process starts. O_EXCL makes creation
    // fail if the name exists, even as a dangling symbolic link.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == CreateMode::New ? O_EXCL : O_TRUNC);
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return IoError::last_os_error();
    return static_cast<FileHandle>(fd);
}

IoStatus sync_and_close(FileHandle file) {
    const int fd = static_cast<int>(file);
    if (::fsync(fd) != 0) {
        // Taken before the close, which could overwrite errno.
        const IoError error = IoError::last_os_error();
        ::close(fd);
        return error;
    }
    if (::close(fd) != 0) return IoError::last_os_error();
    return {};
}

void close_file(FileHandle file) noexcept { ::close(static_cast<int>(file)); }

IoStatus rename_over(const std::string& from, const std::string& to) {
    // Both paths must lie on the same file system, or rename fails.
    if (::rename(from.c_str(), to.c_str()) != 0) return IoError::last_os_error();
    return {};
}

IoStatus remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return IoError::last_os_error();
    return {};
}

bool is_directory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace runner
