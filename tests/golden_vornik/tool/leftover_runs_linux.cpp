#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "base/text.hpp"
#include "process/process_group.hpp"
#include "process/process_table.hpp"
#include "tool/leftover_runs.hpp"

namespace golden {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto poll_interval = std::chrono::milliseconds(5);

struct Process {
    pid_t pid = 0;
    pid_t group = 0;
    std::uint64_t start = 0;
    std::string name;
};

// A process that runs, not one that ended and waits to be collected.
std::optional<Process> running_process(pid_t pid) {
    const std::optional<ProcessState> state = process_state(pid);
    if (!state || state->state == 'Z' || state->state == 'X') return std::nullopt;
    return Process{.pid = pid, .group = state->group, .start = state->started, .name = state->name};
}

bool still_runs(const Process& process) {
    const std::optional<Process> now = running_process(process.pid);
    return now && now->start == process.start;
}

bool own_process(pid_t pid) {
    struct stat info{};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

bool holds_home(pid_t pid, const std::vector<std::string>& entries) {
    if (entries.empty()) return false;
    const std::optional<std::string> environment = process_environment(pid);
    if (!environment) return false;
    for (const std::string& entry : entries) {
        if (environment->starts_with(entry) || environment->find('\0' + entry) != std::string::npos) return true;
    }
    return false;
}

// Waits until none of `processes` runs, or `until`; those still running.
std::vector<Process> wait_for_end(std::vector<Process> processes, Clock::time_point until) {
    for (;;) {
        std::erase_if(processes, [](const Process& process) { return !still_runs(process); });
        if (processes.empty() || Clock::now() >= until) return processes;
        std::this_thread::sleep_for(poll_interval);
    }
}

}  // namespace

std::int64_t own_process_id() { return ::getpid(); }

std::optional<std::uint64_t> process_start(std::int64_t pid) {
    const std::optional<Process> process = running_process(static_cast<pid_t>(pid));
    if (!process) return std::nullopt;
    return process->start;
}

std::vector<std::string> stop_left_processes(const std::vector<runner::NativeText>& homes,
                                             const std::vector<RecordedGroup>& groups) {
    if (homes.empty() && groups.empty()) return {};
    std::vector<std::string> home_entries;
    for (const runner::NativeText& home : homes) home_entries.push_back("HOME=" + home + '\0');
    std::set<pid_t> noted_groups;
    std::set<pid_t> own_groups;
    for (const RecordedGroup& group : groups) {
        noted_groups.insert(static_cast<pid_t>(group.id));
        // While a member is left, no new process gets the group's id; its leader, when still
        // there, is known by its start.
        const std::optional<Process> leader = running_process(static_cast<pid_t>(group.id));
        if (leader && leader->start == group.start) own_groups.insert(leader->pid);
    }
    const pid_t self = ::getpid();
    std::map<pid_t, std::string> stopped;
    // What the processes start while they are stopped is found in the next round; a bound keeps
    // a process that forks without end from holding the run.
    for (int round = 0; round < 8; ++round) {
        std::vector<Process> found;
        for (const pid_t pid : all_processes()) {
            if (pid == self || !own_process(pid)) continue;
            const std::optional<Process> process = running_process(pid);
            if (!process) continue;
            const bool by_home = holds_home(pid, home_entries);
            // A group led by a process with the home's HOME is one of the run's too, noted or not:
            // a run killed between starting its tool and noting its group leaves it unnoted.
            if (by_home && (noted_groups.contains(process->group) || process->group == pid)) {
                own_groups.insert(process->group);
            }
            if (by_home || own_groups.contains(process->group)) found.push_back(*process);
        }
        // Members of a group found by a member's home are taken in the next round.
        if (found.empty()) break;
        // Each signal checks again that the process is the one found: it is not ours, and its id
        // may go to another the moment it ends.
        for (const Process& process : found) {
            if (!signal_if_same(process.pid, process.start, SIGTERM)) continue;
            stopped.emplace(process.pid, "process " + std::to_string(process.pid) + ' ' + runner::bytes_debug(process.name));
        }
        std::vector<Process> left = wait_for_end(std::move(found), Clock::now() + stop_grace);
        for (const Process& process : left) (void)signal_if_same(process.pid, process.start, SIGKILL);
        (void)wait_for_end(std::move(left), Clock::now() + std::chrono::seconds(1));
    }
    std::vector<std::string> descriptions;
    for (auto& [pid, description] : stopped) descriptions.push_back(std::move(description));
    return descriptions;
}

}  // namespace golden
