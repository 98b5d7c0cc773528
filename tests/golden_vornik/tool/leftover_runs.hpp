// What a suite run leaves if it ends without its clean-up (killed, or the machine reset), and how
// a later run takes it back. Each run notes its homes, and the process groups of its tool runs,
// in a record beside the homes (run_record.hpp), nothing in the homes; the record goes with the
// run's last home. Before its tests, a run takes the records whose runs are gone, stops their
// processes, removes their homes and names each on standard error. A live run's record is never
// touched, so runs that share a temporary directory stay independent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/environment.hpp"

namespace golden {

// This process's records, one in each directory where it has homes: a part of the suite's scope
// (process/suite_part.hpp). Outside one, nothing is noted.
class RunRecords;
std::shared_ptr<RunRecords> make_run_records();

// A home `sandbox_home` has just made, directly under its temporary directory.
void note_home(const std::filesystem::path& home) noexcept;
// A home that was removed. One that could not be stays noted, for a later run to try again.
void note_home_removed(const std::filesystem::path& home) noexcept;
// The process group of a tool run (POSIX), which may have members, or has none left.
void note_run_group(std::int64_t id, bool live) noexcept;

// Before a run's tests: takes back what runs that are gone left in the temporary directory,
// each process stopped and each home removed named on standard error.
void take_back_leftovers();

// The pieces, exposed for tests.

// A process group as noted: its id, and when its leader started, so that a later group that got
// the same id is told apart.
struct RecordedGroup {
    std::int64_t id = 0;
    std::uint64_t start = 0;
};

// What a record says of its run.
struct RecordedRun {
    std::int64_t pid = 0;  // of the suite
    std::string boot;      // the boot it was written in (`boot_id`); empty when not known
    // Homes not removed: each one's name in the record's directory and the HOME its runs got.
    std::vector<std::pair<std::string, runner::NativeText>> homes;
    std::vector<RecordedGroup> groups;  // groups that may have members
};

// The lines of a record. Its header names the run's process and the boot it runs in, this one's
// unless another is given.
std::string record_header(std::int64_t pid);
std::string record_header(std::int64_t pid, std::string_view boot);
std::string home_line(const std::filesystem::path& home);
std::string home_removed_line(const std::filesystem::path& home);
std::string group_line(const RecordedGroup& group);
std::string group_ended_line(std::int64_t id);

// Reads a record; none when its first line is not a record's header. Lines that are cut short
// or not understood are passed over, and so is a home whose name is not that of a home or whose
// HOME does not end in that name.
std::optional<RecordedRun> parse_record(std::string_view text);

// What differs between platforms.

// This process's id.
std::int64_t own_process_id();
// When the process started, in the system's own unit; none where it is not known.
std::optional<std::uint64_t> process_start(std::int64_t pid);
// Stops the processes of this user that a gone run left: those given one of `homes` as HOME, and
// the members of those of `groups` whose leader is still the process that was noted, of groups
// led by a process given such a HOME, noted or not, and of groups that hold such a process. Only for a record written in this boot: process ids and start times
// name nothing after a restart. Terminate, a short grace, kill, and again for what they started
// meanwhile. One description of each process stopped (`process 4250 "sleep"`). Nothing on
// Windows, where a run's job ends its processes when the run that held it ends.
std::vector<std::string> stop_left_processes(const std::vector<runner::NativeText>& homes,
                                             const std::vector<RecordedGroup>& groups);

}  // namespace golden
