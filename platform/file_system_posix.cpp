#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/files.hpp"
#include "platform/mount_id.hpp"
#include "platform/owned_handle.hpp"

namespace runner::files {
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

// What could not be removed, and why. A mount is named as one: the walk never enters it.
struct RemovalFailure {
    int code;
    std::string path;
    bool mount = false;
};
using Removal = std::optional<RemovalFailure>;

// Which folder an open descriptor is: the same device and inode name the same folder.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

std::optional<FolderIdentity> identity_of(int dir) {
    struct stat info {};
    if (::fstat(dir, &info) != 0) return std::nullopt;
    return FolderIdentity{info.st_dev, info.st_ino};
}

// One folder on the way down: its name in the folder above, which folder that name stood for
// when it was entered, and the folders found in it that are still to be removed.
struct Level {
    std::string name;
    FolderIdentity identity;
    std::vector<std::string> folders;
    int listings = 0;
    bool failed_below = false;
};

// Removes a tree through directory descriptors: each entry is named relative to the folder
// opened above it and each folder opened without following a link, so that a link which takes a
// folder's place while the walk runs (a process still running in the tree) is removed itself,
// and nothing outside the tree is ever reached. The walk keeps to the tree's own mount: a file
// system mounted anywhere inside is never entered, only named. It is a loop over an explicit
// stack of names that holds the descriptor of one folder at a time, so neither the stack nor
// the descriptors grow with the depth; a path is only made for a message or the test's hook.
class TreeRemoval {
public:
    TreeRemoval(const EnterHook* before_entering, std::string top_path)
        : before_entering_(before_entering), top_path_(std::move(top_path)) {}

    Removal remove(int holder, const char* name) {
        holder_ = holder;
        struct stat info {};
        if (::fstatat(holder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return failure_here(errno, top_path_);
        if (!S_ISDIR(info.st_mode)) {
            if (::unlinkat(holder, name, 0) == 0) return std::nullopt;
            return failure_here(errno, top_path_);
        }
        if (before_entering_ != nullptr) (*before_entering_)(top_path_);
        OwnedHandle top{open_directory(holder, name, info.st_mode)};
        if (!top) {
            if (errno == ELOOP || errno == ENOTDIR) {
                if (::unlinkat(holder, name, 0) == 0) return std::nullopt;
            }
            return failure_here(errno, top_path_);
        }
        const std::optional<FolderIdentity> identity = identity_of(fd(top));
        const std::optional<std::uint64_t> mount = mount_id(fd(top));
        if (!identity) return failure_here(errno, top_path_);
        device_ = identity->device;
        mount_ = mount;
        stack_.push_back(Level{name, *identity, {}, 0, false});
        current_ = std::move(top);
        walk();
        return std::move(first_);
    }

private:
    void walk() {
        give_rights_back(fd(current_));
        list();
        while (!stack_.empty()) {
            Level& level = stack_.back();
            if (!level.folders.empty()) {
                std::string name = std::move(level.folders.back());
                level.folders.pop_back();
                enter(name);
                continue;
            }
            leave();
        }
    }

    // Lists the folder open now: every entry that is not a folder goes at once, the folders are
    // kept to be entered one by one.
    void list() {
        Level& level = stack_.back();
        ++level.listings;
        const Listing listing{fd(current_)};
        if (listing.get() == nullptr) {
            fail(errno, nullptr);
            return;
        }
        while (const dirent* entry = ::readdir(listing.get())) {
            const char* name = entry->d_name;
            if (is_dot_entry(name)) continue;
            struct stat info {};
            if (::fstatat(fd(current_), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) fail(errno, name);
            } else if (S_ISDIR(info.st_mode)) {
                level.folders.emplace_back(name);
            } else if (::unlinkat(fd(current_), name, 0) != 0 && errno != ENOENT) {
                // A file mounted over a name of the tree cannot go, and is named as a mount.
                const int error = errno;
                fail(error, name, error == EBUSY && crosses_mount(fd(current_), name));
            }
        }
    }

    // Goes down into the folder `name` of the one open now.
    void enter(const std::string& name) {
        const int parent = fd(current_);
        struct stat info {};
        if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) fail(errno, name.c_str());
            return;
        }
        if (before_entering_ != nullptr && S_ISDIR(info.st_mode)) (*before_entering_)(path_to(name.c_str()));
        OwnedHandle child{open_directory(parent, name.c_str(), info.st_mode)};
        if (!child) {
            // No longer a folder: whatever took its place goes itself, its target untouched.
            const int error = errno;
            if (error == ELOOP || error == ENOTDIR) {
                if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return;
                fail(errno, name.c_str());
            } else if (error != ENOENT) {
                fail(error, name.c_str());
            }
            return;
        }
        const std::optional<FolderIdentity> identity = identity_of(fd(child));
        if (!identity) {
            fail(errno, name.c_str());
            return;
        }
        if (identity->device != device_ || (mount_ && mount_id(fd(child)) != mount_)) {
            fail(EBUSY, name.c_str(), true);
            return;
        }
        give_rights_back(fd(child));
        stack_.push_back(Level{name, *identity, {}, 0, false});
        current_ = std::move(child);
        list();
    }

    // The folder open now is emptied: removes it from the one above, which is then open. Only a
    // folder that was emptied and then refilled (by a process still writing into it) is listed
    // again, 50 times in all: an entry that could not be removed will not go away by retrying.
    void leave() {
        OwnedHandle above;
        if (stack_.size() > 1) {
            const std::size_t depth = stack_.size();
            above = open_above();
            if (!above) {
                // The tree itself no longer stands at its name: what is left of it is out of reach.
                if (::faccessat(holder_, stack_.front().name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
                    stack_.resize(1);
                    fail(ESTALE, nullptr);
                }
                stack_.clear();
                current_.reset();
                return;
            }
            if (stack_.size() != depth) {
                // What the walk stood in was moved away below the folder now on top: it goes on
                // there, and lists that folder again before removing it.
                current_ = std::move(above);
                return;
            }
        }
        Level& level = stack_.back();
        const int parent = stack_.size() == 1 ? holder_ : fd(above);
        if (::unlinkat(parent, level.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
            pop(std::move(above), false);
            return;
        }
        const int error = errno;
        constexpr int tries = 50;
        if (!level.failed_below && (error == ENOTEMPTY || error == EEXIST) && level.listings < tries) {
            std::this_thread::yield();
            list();
            return;
        }
        if (!level.failed_below) fail(error == EEXIST ? ENOTEMPTY : error, nullptr);
        pop(std::move(above), true);
    }

    void pop(OwnedHandle above, bool failed) {
        stack_.pop_back();
        if (failed && !stack_.empty()) stack_.back().failed_below = true;
        current_ = std::move(above);
    }

    // The folder above the one open now, reached by "..", which must be the folder the walk came
    // down through. If a process moved a folder meanwhile, it is reached again from the top by
    // the names, each checked against the folder it stood for; where they no longer lead there,
    // the stack is cut back to the last folder still in place, and that folder is given. None
    // when the tree itself is no longer at its name.
    OwnedHandle open_above() {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const FolderIdentity expected = stack_[stack_.size() - 2].identity;
        OwnedHandle up{::openat(fd(current_), "..", flags)};
        if (up && identity_of(fd(up)) == expected) return up;
        OwnedHandle at;
        for (std::size_t depth = 0; depth + 1 < stack_.size(); ++depth) {
            const int from = depth == 0 ? holder_ : fd(at);
            OwnedHandle next{::openat(from, stack_[depth].name.c_str(), flags)};
            if (!next || identity_of(fd(next)) != stack_[depth].identity) {
                if (depth == 0) return OwnedHandle{};
                stack_.resize(depth);
                return at;
            }
            at = std::move(next);
        }
        return at;
    }

    // Records the first failure: at the entry `name` of the folder open now, or at that folder.
    void fail(int code, const char* name, bool mount = false) {
        if (!stack_.empty() && name != nullptr) stack_.back().failed_below = true;
        if (first_) return;
        first_ = RemovalFailure{code, name != nullptr ? path_to(name) : path_to(nullptr), mount};
    }

    Removal failure_here(int code, const std::string& path) {
        if (code == ENOENT) return std::nullopt;
        return RemovalFailure{code, path};
    }

    // The path of the entry `name` of the folder open now (of that folder when none), for a
    // message: made only when one is needed.
    std::string path_to(const char* name) const {
        std::string path = top_path_;
        for (std::size_t depth = 1; depth < stack_.size(); ++depth) path.append("/").append(stack_[depth].name);
        if (name != nullptr) path.append("/").append(name);
        return path;
    }

    // Whether the entry `name` of `dir` is on a mount other than the tree's.
    bool crosses_mount(int dir, const char* name) const {
        struct stat info {};
        if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (info.st_dev != device_) return true;
        return mount_ && mount_id_at(dir, name) != mount_;
    }

    // The rights a tool took from its own folders (chmod 500) are given back to this very
    // folder, never to what its name may stand for by now.
    static void give_rights_back(int dir) {
        struct stat info {};
        if (::fstat(dir, &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU) {
            ::fchmod(dir, (info.st_mode & 07777) | S_IRWXU);
        }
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
    std::string top_path_;
    int holder_ = -1;
    dev_t device_ = 0;
    std::optional<std::uint64_t> mount_;
    std::vector<Level> stack_;
    OwnedHandle current_;
    Removal first_;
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
        TreeRemoval removal{before_entering, path.string()};
        const Removal failed = removal.remove(fd(parent), tree.filename().c_str());
        if (!failed) return {};
        if (failed->mount) {
            return IoError::at_path(IoError::with_message(runner::ErrorKind::ResourceBusy, "a mount point, not entered"),
                                    failed->path);
        }
        return IoError::at_path(IoError::os(failed->code), failed->path);
    } catch (...) {
        // No memory left for the names of the folders still to remove.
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

}  // namespace runner::files
