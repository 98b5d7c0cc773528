#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "os/environment.hpp"
#include "os/files.hpp"
#include "process/file_system.hpp"
#include "process/owned_handle.hpp"

namespace golden::files {
namespace {

using runner::IoError;
using runner::IoResult;
using runner::IoStatus;

class DirectoryStream {
public:
    explicit DirectoryStream(const char* path) : dir_(::opendir(path)) {}
    ~DirectoryStream() {
        if (dir_ != nullptr) ::closedir(dir_);
    }
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int fd(const OwnedHandle& file) { return static_cast<int>(file.get()); }

// Closes the file now; a failing close of a written file is an error of the write.
IoStatus close_written(OwnedHandle& file) {
    if (::close(static_cast<int>(file.release())) != 0) return IoError::last_os_error();
    return {};
}

bool is_dot_entry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// What could not be removed, and why.
struct RemovalFailure {
    int code;
    std::string path;
};
using Removal = std::optional<RemovalFailure>;

Removal remove_entry(const std::string& path);

// Removes what lies inside `dir`, then `dir` itself; the first failure when it still exists.
// Only a directory that was emptied and then refilled (by a process still writing into it) is
// tried again: an entry that could not be removed will not go away by retrying.
Removal remove_directory(const std::string& dir) {
    constexpr int tries = 50;
    for (int attempt = 0; attempt < tries; ++attempt) {
        Removal failed;
        {
            DirectoryStream stream{dir.c_str()};
            if (stream.get() == nullptr) return RemovalFailure{errno, dir};
            while (const dirent* entry = ::readdir(stream.get())) {
                if (is_dot_entry(entry->d_name)) continue;
                Removal child = remove_entry(dir + '/' + entry->d_name);
                if (!failed) failed = std::move(child);
            }
        }
        if (::rmdir(dir.c_str()) == 0 || errno == ENOENT) return std::nullopt;
        const int error = errno;
        if (failed) return failed;
        if (error != ENOTEMPTY && error != EEXIST) return RemovalFailure{error, dir};
        std::this_thread::yield();
    }
    return RemovalFailure{ENOTEMPTY, dir};
}

Removal remove_entry(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return RemovalFailure{errno, path};
    }
    // lstat, not stat: a link is removed itself, its target never touched.
    if (S_ISDIR(info.st_mode)) return remove_directory(path);
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return std::nullopt;
    return RemovalFailure{errno, path};
}

// Gives the owner read, write and search rights on `dir` and every directory below it, as a
// tool that locked its own files away (chmod 500 on a folder) would have to itself. Links are
// not followed; what cannot be changed is left for the removal to report.
void make_owner_writable(const std::string& dir) {
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    if ((info.st_mode & S_IRWXU) != S_IRWXU) ::chmod(dir.c_str(), (info.st_mode & 07777) | S_IRWXU);
    DirectoryStream stream{dir.c_str()};
    if (stream.get() == nullptr) return;
    while (const dirent* entry = ::readdir(stream.get())) {
        if (!is_dot_entry(entry->d_name)) make_owner_writable(dir + '/' + entry->d_name);
    }
}

}  // namespace

IoResult<std::filesystem::path> temp_dir() {
    // TEST_TMPDIR is the private temporary directory a build tool gives a test; TMPDIR, where
    // set, still decides.
    const char* configured = std::getenv("TMPDIR");
    if (configured == nullptr || configured[0] == '\0') configured = std::getenv("TEST_TMPDIR");
    std::filesystem::path dir = configured != nullptr && configured[0] != '\0' ? configured : "/tmp";
    if (dir.is_absolute()) return dir;
    std::string cwd(256, '\0');
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) return IoError::last_os_error();
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(cwd.find('\0'));
    return std::filesystem::path{cwd} / dir;
}

IoStatus create_directory(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0777) != 0) return IoError::last_os_error();
    return {};
}

IoStatus create_private_directory(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0) return IoError::last_os_error();
    // The umask can only take bits away, and may take the owner's own: set exactly 0700.
    if (::chmod(path.c_str(), 0700) != 0) {
        const IoError error = IoError::last_os_error();
        ::rmdir(path.c_str());
        return error;
    }
    return {};
}

IoStatus create_directories(const std::filesystem::path& path) {
    if (path.empty()) return {};
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    if (error != ENOENT || !path.has_relative_path() || path.parent_path() == path) return IoError::os(error);
    if (IoStatus parent = files::create_directories(path.parent_path()); !parent) return parent;
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    // Another creator may have won the race; that is still success.
    const int again = errno;
    if (again == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return IoError::os(again);
}

IoStatus write_file(const std::filesystem::path& path, std::string_view bytes) {
    OwnedHandle file{open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666)};
    if (!file) return IoError::last_os_error();
    if (IoStatus written = runner::write_all(file.get(), bytes); !written) return written;
    return close_written(file);
}

IoStatus replace_file(const std::filesystem::path& path, std::string_view bytes) {
    return runner::replace_file(runner::path_utf8(path), bytes);
}

IoResult<std::string> read_file(const std::filesystem::path& path) {
    const OwnedHandle file{open_retrying(path.c_str(), O_RDONLY)};
    if (!file) return IoError::last_os_error();
    std::string bytes;
    struct stat info {};
    if (::fstat(fd(file), &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd(file), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return IoError::last_os_error();
        }
        if (got == 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

IoStatus remove_tree(const std::filesystem::path& path) noexcept {
    try {
        Removal failed = remove_entry(path.string());
        if (failed && (failed->code == EACCES || failed->code == EPERM)) {
            make_owner_writable(path.string());
            failed = remove_entry(path.string());
        }
        if (!failed) return {};
        return IoError::at_path(IoError::os(failed->code), failed->path);
    } catch (...) {
        // Allocation failure while building child paths.
        return IoError::kind_only(runner::ErrorKind::OutOfMemory);
    }
}

}  // namespace golden::files
