// The file-system services the suite rests on (its homes, golden files and records), with errors
// as `IoError` values: whole-file reads and writes, private folders, the temporary folder and a
// tree removal that never leaves the tree it was given.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/io_error.hpp"

namespace runner::files {

// The system's temporary directory, asked for anew each time and made absolute against the
// current directory. Its existence is not checked: creating inside it reports that.
runner::IoResult<std::filesystem::path> temp_dir();

// Creates exactly one directory (not its parents) with the platform's default permissions.
runner::IoStatus create_directory(const std::filesystem::path& path);

// Creates exactly one directory that only its owner may enter, whatever the process's umask:
// mode 0700 on POSIX. Windows gives no other user of its per-user temporary directory access
// anyway, so there it is `create_directory`.
runner::IoStatus create_private_directory(const std::filesystem::path& path);

// Creates a directory and any missing parents; an existing directory is fine.
runner::IoStatus create_directories(const std::filesystem::path& path);

// Creates or truncates the file and writes all of `bytes`.
runner::IoStatus write_file(const std::filesystem::path& path, std::string_view bytes);

// The whole file as bytes.
runner::IoResult<std::string> read_file(const std::filesystem::path& path);

// Removes the tree depth first without following links. A directory reported as not empty is
// tried again, up to 50 times in all. A folder whose owner lacks rights on it is given them back
// first (on Windows: made no longer read-only). Below `path` itself the tree is walked through
// open folders, never by path names, and a link is never followed: one that takes a folder's
// place during the walk, made by a process still running in the tree, is removed itself, and
// nothing outside the tree is ever reached (on Windows each folder is held open so that it
// cannot be moved away meanwhile). The error, at its path, of the first thing that still stands.
runner::IoStatus remove_tree(const std::filesystem::path& path) noexcept;

// What `remove_tree` calls with each folder's path once it found a folder at that name and
// before it opens it: a test's way to change the tree between the two steps.
using EnterHook = std::function<void(const std::filesystem::path&)>;
runner::IoStatus remove_tree(const std::filesystem::path& path, const EnterHook& before_entering) noexcept;

}  // namespace runner::files
