// File writing for the runner and the suite, on paths as UTF-8 text and with errors as values:
// whole buffers, files replaced whole, and the few other operations the runner's own files
// need (report files, CI markers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/io_error.hpp"

namespace runner {

// An open file's native handle (a descriptor on POSIX, a HANDLE on Windows).
using FileHandle = std::intptr_t;

// Writes all of `bytes` to an open file, pipe or device; a write that takes nothing is an error
// (WriteZero), never a loop without end.
IoStatus write_all(FileHandle file, std::string_view bytes);

enum class CreateMode {
    Replace,  // create, or empty the file that stands there
    New,      // fail with AlreadyExists when something stands there
};
IoResult<FileHandle> create_file(const std::string& path, CreateMode mode);
// Waits for the bytes to be on disk, then closes.
IoStatus sync_and_close(FileHandle file);
// Closes; a failing close of a written file is an error of the write.
IoStatus close_written(FileHandle file);
void close_file(FileHandle file) noexcept;
// Renames `from` over `to`, replacing a file that stands there in one step.
IoStatus rename_over(const std::string& from, const std::string& to);
IoStatus remove_file(const std::string& path);
// Whether a directory stands at `path`.
bool is_directory(const std::string& path);
// Whether `a` and `b` name one file: the same file where both exist (whatever links or
// spellings lead there), else the same absolute path once "." and ".." are resolved.
bool same_file(const std::string& a, const std::string& b);
std::uint64_t current_process_id();

// A file being given new content whole. Only a regular file or a new path is written beside
// (".NAME.new-PID-N") and renamed into place at `commit`, so a reader finds the old content or
// the new and never a part of either. What stands there and is not a plain file (a device, a
// FIFO, the file this process's own output goes to) is opened and written in place, as a
// shell's redirection would; a symbolic link is followed, so that its target gets the content
// and the link stays. A directory is refused.
class ReplacedFile {
public:
    static IoResult<ReplacedFile> open(const std::string& path);
    ReplacedFile(ReplacedFile&& other) noexcept
        : target_(std::move(other.target_)),
          fresh_(std::move(other.fresh_)),
          handle_(std::exchange(other.handle_, closed)) {}
    ReplacedFile& operator=(ReplacedFile&&) = delete;
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;
    // Without `commit`, the new file goes and the old one stays.
    ~ReplacedFile();

    IoStatus write(std::string_view bytes) { return write_all(handle_, bytes); }
    // Puts the content in place under its name: on disk first, then renamed over the name.
    IoStatus commit();
    // Whether the content goes straight into what stands at the path.
    bool in_place() const { return fresh_.empty(); }
    // The file that gets the content: the path, or the target of the link it names.
    const std::string& target() const { return target_; }

private:
    static constexpr FileHandle closed = -1;
    ReplacedFile(std::string target, std::string fresh, FileHandle handle)
        : target_(std::move(target)), fresh_(std::move(fresh)), handle_(handle) {}

    std::string target_;
    std::string fresh_;  // empty when written in place
    FileHandle handle_;
};

// Makes `path` hold exactly `bytes`, as `ReplacedFile` does.
IoStatus replace_file(const std::string& path, std::string_view bytes);

// What stands at a path, once links are followed. Platform files only.
struct PathTarget {
    enum class Kind { Missing, Regular, Directory, Special };
    Kind kind = Kind::Missing;
    std::string path;  // the path with its links resolved; the path itself when Missing
};
IoResult<PathTarget> path_target(const std::string& path);
// Opens what stands at `path` for writing at its end, without creating or emptying it. Where
// that is what this process's standard output or error goes to, it is that stream's own open
// file, shared: the console's writes and these then follow each other, never overwrite.
IoResult<FileHandle> open_existing(const std::string& path);
// Gives `fresh`, a new file made to replace the regular file `original`, what the file had
// besides its bytes: its mode, and its owner and group where this process may give them
// (root; a user keeps the group where it is one of theirs). Called before anything is written.
// Nothing on Windows, where the new file takes its folder's rights.
void keep_attributes(FileHandle fresh, const std::string& original);
// The error of writing a file where a directory stands, in the system's own words.
IoError directory_in_the_way();
// Whether two existing paths are one file (device and file number).
bool same_existing_file(const std::string& a, const std::string& b);
// Whether writing to `path` goes into this process's own standard output (`/dev/stdout`, or
// the file it is redirected to), through the same open file. Platform files only.
bool is_standard_output(const std::string& path);

}  // namespace runner
