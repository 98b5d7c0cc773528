#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/files.hpp"

namespace runner {
namespace {

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd = -1;
    do fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// `link`'s target read from the link at `path`, made absolute against the link's folder.
std::string joined_target(const std::string& path, const std::string& link) {
    if (!link.empty() && link.front() == '/') return link;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return (folder / link).string();
}

bool is_standard_stream(const struct stat& file) {
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat stream {};
        if (::fstat(fd, &stream) == 0 && stream.st_dev == file.st_dev && stream.st_ino == file.st_ino) return true;
    }
    return false;
}

}  // namespace

IoStatus write_all(FileHandle file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(static_cast<int>(file), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return IoError::last_os_error();
        }
        if (written == 0) return IoError::with_message(ErrorKind::WriteZero, "failed to write whole buffer");
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

IoResult<FileHandle> create_file(const std::string& path, CreateMode mode) {
    const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | (mode == CreateMode::New ? O_EXCL : O_TRUNC), 0666);
    if (fd < 0) return IoError::last_os_error();
    return static_cast<FileHandle>(fd);
}

IoStatus sync_and_close(FileHandle file) {
    const int fd = static_cast<int>(file);
    if (::fsync(fd) != 0) {
        const IoError error = IoError::last_os_error();
        ::close(fd);
        return error;
    }
    return close_written(file);
}

IoStatus close_written(FileHandle file) {
    if (::close(static_cast<int>(file)) != 0) return IoError::last_os_error();
    return {};
}

void close_file(FileHandle file) noexcept { ::close(static_cast<int>(file)); }

IoStatus rename_over(const std::string& from, const std::string& to) {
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

IoResult<PathTarget> path_target(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return PathTarget{PathTarget::Kind::Directory, path};
        // Opened by the path itself, which also serves the system's own links (/dev/stdout). A
        // file that this process's output goes to is added to, never replaced under it.
        if (!S_ISREG(info.st_mode) || is_standard_stream(info)) return PathTarget{PathTarget::Kind::Special, path};
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr) return IoError::last_os_error();
        return PathTarget{PathTarget::Kind::Regular, resolved};
    }
    if (errno != ENOENT) return IoError::last_os_error();
    // Missing, or a link to what is missing: the file is made where the links lead.
    std::string at = path;
    // As many links as the system itself follows before it calls a chain a loop.
    for (int followed = 0; followed <= 40; ++followed) {
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return PathTarget{PathTarget::Kind::Missing, at};
        char link[PATH_MAX];
        const ssize_t length = ::readlink(at.c_str(), link, sizeof link);
        if (length < 0) return IoError::last_os_error();
        at = joined_target(at, std::string(link, static_cast<std::size_t>(length)));
    }
    return IoError::os(ELOOP);
}

IoResult<FileHandle> open_existing(const std::string& path) {
    // Opened anew, the file our own output goes to would have an offset of its own, and the
    // console's writes and these would overwrite each other (`/dev/stdout` redirected to a file).
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0) {
        for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
            struct stat info {};
            if (::fstat(stream, &info) != 0 || info.st_dev != target.st_dev || info.st_ino != target.st_ino) continue;
            const int shared = ::fcntl(stream, F_DUPFD_CLOEXEC, 0);
            if (shared < 0) return IoError::last_os_error();
            return static_cast<FileHandle>(shared);
        }
    }
    const int fd = open_retrying(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY);
    if (fd < 0) return IoError::last_os_error();
    return static_cast<FileHandle>(fd);
}

void keep_attributes(FileHandle fresh, const std::string& original) {
    const int fd = static_cast<int>(fresh);
    struct stat info {};
    if (::stat(original.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    // The owner first: a change of owner may clear the set-id bits the mode then sets again.
    if (::fchown(fd, info.st_uid, info.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
    (void)::fchmod(fd, info.st_mode & 07777);
}

IoError directory_in_the_way() { return IoError::os(EISDIR); }

bool same_existing_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool is_standard_output(const std::string& path) {
    struct stat target {};
    struct stat stream {};
    return ::stat(path.c_str(), &target) == 0 && ::fstat(STDOUT_FILENO, &stream) == 0 &&
           stream.st_dev == target.st_dev && stream.st_ino == target.st_ino;
}

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace runner
