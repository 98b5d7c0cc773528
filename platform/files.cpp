#include "platform/files.hpp"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "platform/environment.hpp"

namespace runner {
namespace {

// ".NAME.new-PID-N" in the directory of `path`.
std::string fresh_name(const std::string& path, unsigned count) {
    std::filesystem::path fresh = utf8_path(path);
    const std::string name = path_utf8(fresh.filename());
    fresh.replace_filename(utf8_path("." + name + ".new-" + std::to_string(current_process_id()) + "-" +
                                     std::to_string(count)));
    return path_utf8(fresh);
}

}  // namespace

IoResult<ReplacedFile> ReplacedFile::open(const std::string& path) {
    IoResult<PathTarget> target = path_target(path);
    if (!target) return target.error();
    switch (target->kind) {
        case PathTarget::Kind::Directory: return directory_in_the_way();
        case PathTarget::Kind::Special: {
            IoResult<FileHandle> handle = open_existing(target->path);
            if (!handle) return handle.error();
            return ReplacedFile(std::move(target->path), {}, *handle);
        }
        case PathTarget::Kind::Missing:
        case PathTarget::Kind::Regular: break;
    }
    static std::atomic<unsigned> made{0};
    // A name no other writer uses: this process's id and a count, skipping names that exist.
    for (;;) {
        std::string fresh = fresh_name(target->path, made.fetch_add(1));
        IoResult<FileHandle> handle = create_file(fresh, CreateMode::New);
        if (handle) {
            // A private report stays private, a shared golden file shared: the new file takes
            // the old one's mode and owner before it holds a byte.
            if (target->kind == PathTarget::Kind::Regular) keep_attributes(*handle, target->path);
            return ReplacedFile(std::move(target->path), std::move(fresh), *handle);
        }
        if (handle.error().kind() != ErrorKind::AlreadyExists) return handle.error();
    }
}

ReplacedFile::~ReplacedFile() {
    if (handle_ != closed) close_file(handle_);
    if (!fresh_.empty()) (void)remove_file(fresh_);
}

IoStatus ReplacedFile::commit() {
    const FileHandle handle = std::exchange(handle_, closed);
    if (in_place()) return close_written(handle);
    // On disk before the rename, so that the name never stands for a file still being filled.
    if (IoStatus closed_file = sync_and_close(handle); !closed_file) return closed_file;
    if (IoStatus renamed = rename_over(fresh_, target_); !renamed) return renamed;
    fresh_.clear();
    return {};
}

IoStatus replace_file(const std::string& path, std::string_view bytes) {
    IoResult<ReplacedFile> file = ReplacedFile::open(path);
    if (!file) return file.error();
    if (IoStatus written = file->write(bytes); !written) return written;
    return file->commit();
}

bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    IoResult<PathTarget> first = path_target(a);
    IoResult<PathTarget> second = path_target(b);
    if (first && second && first->kind != PathTarget::Kind::Missing && second->kind != PathTarget::Kind::Missing) {
        return first->path == second->path || same_existing_file(first->path, second->path);
    }
    std::error_code failed;
    const std::filesystem::path left = std::filesystem::weakly_canonical(utf8_path(first ? first->path : a), failed);
    if (failed) return false;
    const std::filesystem::path right = std::filesystem::weakly_canonical(utf8_path(second ? second->path : b), failed);
    return !failed && left == right;
}

}  // namespace runner
