// The file in which a suite run notes, outside its homes, what it has out in one temporary
// directory, so that a later run can take that back when this one ends without its clean-up
// (killed, or the machine reset). Its run holds the file from its creation to its removal; a
// later run knows that the run is gone when it can take the file for itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/io_error.hpp"

namespace golden {

// A record's name: this prefix and 6 letters or digits.
inline constexpr std::string_view record_prefix = ".golden_vornik-run-";

// Whether `name` is that of a record: the prefix and exactly 6 letters or digits.
bool is_record_name(std::string_view name);

// The record of this process in one directory.
class RunRecord {
public:
    // A new record in `dir` holding `first_line`, readable by this user only and held by this
    // process until it removes the record or ends.
    static runner::IoResult<RunRecord> create(const std::filesystem::path& dir, std::string_view first_line);

    RunRecord(RunRecord&& other) noexcept
        : path_(std::exchange(other.path_, {})), handle_(std::exchange(other.handle_, -1)) {}
    RunRecord& operator=(RunRecord&& other) noexcept;
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;
    // Lets the file go and leaves it where it is, for a later run.
    ~RunRecord();

    const std::filesystem::path& path() const { return path_; }
    // Adds `line` at the end in one write.
    runner::IoStatus append(std::string_view line);
    // Removes the file and lets it go.
    void remove() noexcept;

private:
    RunRecord(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
    void close() noexcept;

    std::filesystem::path path_;
    std::intptr_t handle_;  // a descriptor on POSIX, a handle on Windows; -1 once let go
};

// A record whose run is gone, held by this process so that no other run takes it as well.
class AbandonedRecord {
public:
    AbandonedRecord(std::filesystem::path path, std::intptr_t handle, std::string text)
        : path_(std::move(path)), handle_(handle), text_(std::move(text)) {}
    AbandonedRecord(AbandonedRecord&& other) noexcept
        : path_(std::exchange(other.path_, {})),
          handle_(std::exchange(other.handle_, -1)),
          text_(std::move(other.text_)) {}
    AbandonedRecord& operator=(AbandonedRecord&&) = delete;
    AbandonedRecord(const AbandonedRecord&) = delete;
    AbandonedRecord& operator=(const AbandonedRecord&) = delete;
    // Lets the file go and leaves it where it is.
    ~AbandonedRecord();

    const std::filesystem::path& path() const { return path_; }
    const std::string& text() const { return text_; }
    // Removes the file and lets it go.
    void remove() noexcept;

private:
    void close() noexcept;

    std::filesystem::path path_;
    std::intptr_t handle_;
    std::string text_;
};

// Takes the records in `dir` whose runs are gone. Records of live runs are left alone, and so is
// anything that is not a plain file of this user's readable by this user alone (a link, another
// user's file). Errors are not reported: what cannot be read is left where it is.
std::vector<AbandonedRecord> take_abandoned_records(const std::filesystem::path& dir);

// Whether `id` may be a boot's: 1 to 64 letters, digits and dashes.
bool is_boot_id(std::string_view id);

// The boot this system runs in, the same for every process until it restarts: letters, digits
// and dashes; none where the system does not say.
std::optional<std::string> boot_id();

// Whether `path` is a directory of this user's itself, not a link to one.
bool own_directory(const std::filesystem::path& path);

}  // namespace golden
