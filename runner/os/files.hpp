// The few file operations the runner's own files need (report files, CI markers), on paths as
// UTF-8 text and with errors as values.
#pragma once

#include <cstdint>
#include <string>

#include "os/io_error.hpp"

namespace runner {

// An open file's native handle (a descriptor on POSIX, a HANDLE on Windows), for
// `write_to_handle`.
using FileHandle = std::intptr_t;

enum class CreateMode {
    Replace,  // create, or empty the file that stands there
    New,      // fail with AlreadyExists when something stands there
};
IoResult<FileHandle> create_file(const std::string& path, CreateMode mode);
// Waits for the bytes to be on disk, then closes.
IoStatus sync_and_close(FileHandle file);
void close_file(FileHandle file) noexcept;
// Renames `from` over `to`, replacing a file that stands there in one step.
IoStatus rename_over(const std::string& from, const std::string& to);
IoStatus remove_file(const std::string& path);
// Whether a directory stands at `path`.
bool is_directory(const std::string& path);
std::uint64_t current_process_id();

}  // namespace runner
