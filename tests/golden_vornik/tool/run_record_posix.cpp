#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/files.hpp"
#include "tool/run_record.hpp"
#include "tool/sandbox_home.hpp"

namespace golden {
namespace {

using runner::IoError;
using runner::IoResult;
using runner::IoStatus;

// A record on its way: made under this name, then linked to its own name once held, so that a
// record is never seen under its own name before its run holds it.
constexpr std::string_view unborn_prefix = ".golden_vornik-new-";

// Past this a record is not one of ours: a run notes a few lines per test.
constexpr off_t largest_record = off_t{64} << 20;

// A plain file of this user's that nobody else may read or write.
bool private_file(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::optional<std::string> read_all(int fd, off_t size) {
    if (size > largest_record) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
            if (static_cast<off_t>(text.size()) > largest_record) return std::nullopt;
        } else if (got == 0) {
            return text;
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

bool is_unborn_name(std::string_view name) {
    return name.starts_with(unborn_prefix) &&
           is_record_name(std::string{record_prefix} + std::string{name.substr(unborn_prefix.size())});
}

}  // namespace

IoResult<RunRecord> RunRecord::create(const std::filesystem::path& dir, std::string_view first_line) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string letters = temp_name().substr(4);
        const std::filesystem::path unborn = dir / (std::string{unborn_prefix} + letters);
        const std::filesystem::path named = dir / (std::string{record_prefix} + letters);
        int fd;
        do fd = ::open(unborn.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return IoError::at_path(IoError::last_os_error(), unborn);
        }
        // Another run that took the file for one left by a gone run has it, or has removed it.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        if (IoStatus written = runner::write_all(fd, first_line); !written) {
            ::unlink(unborn.c_str());
            ::close(fd);
            return written.error();
        }
        // A link never replaces a file, so no other run's record is lost to a name drawn twice.
        if (::link(unborn.c_str(), named.c_str()) != 0) {
            const int error = errno;
            if (error != ENOENT) ::unlink(unborn.c_str());
            ::close(fd);
            if (error == EEXIST || error == ENOENT) continue;
            return IoError::at_path(IoError::os(error), named);
        }
        ::unlink(unborn.c_str());
        return RunRecord{named, fd};
    }
    return IoError::with_message(runner::ErrorKind::AlreadyExists, "no free name for a run record");
}

IoStatus RunRecord::append(std::string_view line) { return runner::write_all(handle_, line); }

void RunRecord::remove() noexcept {
    if (handle_ < 0) return;
    ::unlink(path_.c_str());
    close();
}

void RunRecord::close() noexcept {
    if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

void AbandonedRecord::remove() noexcept {
    if (handle_ < 0) return;
    ::unlink(path_.c_str());
    close();
}

void AbandonedRecord::close() noexcept {
    if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

std::vector<AbandonedRecord> take_abandoned_records(const std::filesystem::path& dir) {
    std::vector<AbandonedRecord> taken;
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return taken;
    DIR* const listing = ::fdopendir(::dup(dir_fd));
    if (listing == nullptr) {
        ::close(dir_fd);
        return taken;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        const bool unborn = is_unborn_name(name);
        if (!unborn && !is_record_name(name)) continue;
        const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info{};
        struct stat named{};
        // Held by its run while the run lives; the lock goes with the run however it ends.
        const bool ours = ::fstat(fd, &info) == 0 && private_file(info) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                          ::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(info, named);
        if (!ours) {
            ::close(fd);
            continue;
        }
        if (unborn) {
            // A run that ended before its record had a name left nothing in it.
            ::unlinkat(dir_fd, name.c_str(), 0);
            ::close(fd);
            continue;
        }
        std::optional<std::string> text = read_all(fd, info.st_size);
        if (!text) {
            ::close(fd);
            continue;
        }
        taken.emplace_back(dir / name, fd, std::move(*text));
    }
    ::closedir(listing);
    ::close(dir_fd);
    return taken;
}

bool own_directory(const std::filesystem::path& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace golden
