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

// A listing of the folder open at `dir`, through a descriptor of its own, from its start.
class Listing {
public:
    explicit Listing(int dir) {
        const int own = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
        if (own < 0) return;
        stream_ = ::fdopendir(own);
        if (stream_ == nullptr) {
            ::close(own);
            return;
        }
        ::rewinddir(stream_);
    }
    ~Listing() {
        if (stream_ != nullptr) ::closedir(stream_);
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    DIR* get() const { return stream_; }

private:
    DIR* stream_ = nullptr;
};

// What could not be removed, and why.
struct RemovalFailure {
    int code;
    std::string path;
};
using Removal = std::optional<RemovalFailure>;

Removal failure(const std::string& path) {
    if (errno == ENOENT) return std::nullopt;
    return RemovalFailure{errno, path};
}

// Removes a tree through directory descriptors: each entry is named relative to the folder
// opened above it and each folder opened without following a link, so that a link which takes a
// folder's place while the walk runs (a process still running in the tree) is removed itself,
// and nothing outside the tree is ever reached. `path` only names things in messages.
class TreeRemoval {
public:
    explicit TreeRemoval(const EnterHook* before_entering) : before_entering_(before_entering) {}

    Removal remove_entry(int parent, const char* name, const std::string& path) {
        struct stat info {};
        if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return failure(path);
        if (S_ISDIR(info.st_mode)) return remove_directory(parent, name, path, info.st_mode);
        if (::unlinkat(parent, name, 0) == 0) return std::nullopt;
        return failure(path);
    }

private:
    // Empties the folder `name`, then removes it. Only a folder that was emptied and then
    // refilled (by a process still writing into it) is tried again, 50 times in all: an entry
    // that could not be removed will not go away by retrying.
    Removal remove_directory(int parent, const char* name, const std::string& path, mode_t mode) {
        if (before_entering_ != nullptr) (*before_entering_)(path);
        const int opened = open_directory(parent, name, mode);
        if (opened < 0) {
            // No longer a folder: whatever took its place goes itself, its target untouched.
            if (errno == ELOOP || errno == ENOTDIR) {
                if (::unlinkat(parent, name, 0) == 0) return std::nullopt;
            }
            return failure(path);
        }
        const OwnedHandle dir{opened};
        // The rights a tool took from its own folders (chmod 500) are given back to this very
        // folder, never to what its name may stand for by now.
        struct stat info {};
        if (::fstat(opened, &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU) {
            ::fchmod(opened, (info.st_mode & 07777) | S_IRWXU);
        }
        constexpr int tries = 50;
        for (int attempt = 0; attempt < tries; ++attempt) {
            Removal failed;
            {
                const Listing listing{opened};
                if (listing.get() == nullptr) return RemovalFailure{errno, path};
                while (const dirent* entry = ::readdir(listing.get())) {
                    if (is_dot_entry(entry->d_name)) continue;
                    Removal child = remove_entry(opened, entry->d_name, path + '/' + entry->d_name);
                    if (!failed) failed = std::move(child);
                }
            }
            if (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return std::nullopt;
            const int error = errno;
            if (failed) return failed;
            if (error != ENOTEMPTY && error != EEXIST) return RemovalFailure{error, path};
            std::this_thread::yield();
        }
        return RemovalFailure{ENOTEMPTY, path};
    }

    // The folder `name` inside `parent` opened for listing, a link refused. One its owner may not
    // read gets the owner's rights back first, by the entry itself: a link there is refused too.
    static int open_directory(int parent, const char* name, mode_t mode) {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int opened = ::openat(parent, name, flags);
        if (opened >= 0 || errno != EACCES) return opened;
        if (::fchmodat(parent, name, (mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0) {
            errno = EACCES;
            return -1;
        }
        return ::openat(parent, name, flags);
    }

    const EnterHook* before_entering_;
};

IoStatus remove_tree_walk(const std::filesystem::path& path, const EnterHook* before_entering) noexcept {
    try {
        // The folder that holds the tree is the caller's, reached as its path says; below it,
        // nothing is reached by a path.
        const std::filesystem::path tree = path.has_filename() ? path : path.parent_path();
        const std::filesystem::path holder = tree.has_parent_path() ? tree.parent_path() : ".";
        const OwnedHandle parent{open_retrying(holder.c_str(), O_RDONLY | O_DIRECTORY)};
        if (!parent) {
            if (errno == ENOENT) return {};
            return IoError::at_path(IoError::last_os_error(), path);
        }
        TreeRemoval removal{before_entering};
        const Removal failed = removal.remove_entry(fd(parent), tree.filename().c_str(), path.string());
        if (!failed) return {};
        return IoError::at_path(IoError::os(failed->code), failed->path);
    } catch (...) {
        // Allocation failure while building child paths.
        return IoError::kind_only(runner::ErrorKind::OutOfMemory);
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
    // Made private: the umask can only take bits away from 0700.
    if (::mkdir(path.c_str(), 0700) != 0) return IoError::last_os_error();
    // It may have taken the owner's own; those go back to the folder made here, opened without
    // following a link, never to whatever the name stands for by then.
    const OwnedHandle made{open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW)};
    struct stat info {};
    if (made && ::fstat(fd(made), &info) == 0 && (info.st_mode & 07777) == 0700) return {};
    const int fixed = made ? ::fchmod(fd(made), 0700)
                           // Not even readable by its owner: set by the entry, a link refused.
                           : ::fchmodat(AT_FDCWD, path.c_str(), 0700, AT_SYMLINK_NOFOLLOW);
    if (fixed != 0) {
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

IoStatus remove_tree(const std::filesystem::path& path, const EnterHook& before_entering) noexcept {
    return remove_tree_walk(path, &before_entering);
}

IoStatus remove_tree(const std::filesystem::path& path) noexcept { return remove_tree_walk(path, nullptr); }

}  // namespace golden::files
