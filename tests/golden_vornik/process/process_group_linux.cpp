// The system's table of processes as Linux shows it, in /proc.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "platform/owned_handle.hpp"
#include "process/process_table.hpp"

namespace golden {
namespace {

// A file of /proc, or none when it cannot be read. Read with the system's calls: a process that
// ends while its file is read makes the read fail, which a stream would raise as an exception.
std::optional<std::string> read_proc_file(const std::string& path) {
    const runner::OwnedHandle file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!file) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(file.get()), chunk, sizeof chunk);
        if (got > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    return text;
}

// Process descriptors (Linux 5.3), called by number so that an older C library serves too: the
// numbers are the same on every architecture this builds for.
constexpr long pidfd_open_call = 434;
constexpr long pidfd_send_signal_call = 424;

}  // namespace

void adopt_orphans() { (void)::prctl(PR_SET_CHILD_SUBREAPER, 1); }

// From /proc/PID/stat; the name in parentheses may hold anything, so fields count from its end.
std::optional<ProcessState> process_state(pid_t pid) {
    const std::optional<std::string> stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    // The name in parentheses may hold anything: the fields count from its end.
    const std::size_t name_begin = stat->find('(');
    const std::size_t name_end = stat->rfind(") ");
    if (name_begin == std::string::npos || name_end == std::string::npos || name_end < name_begin) return std::nullopt;
    std::istringstream fields{stat->substr(name_end + 2)};
    ProcessState found;
    found.name = stat->substr(name_begin + 1, name_end - name_begin - 1);
    if (!(fields >> found.state >> found.parent >> found.group)) return std::nullopt;
    // From the session (the 6th field) to the start time (the 22nd).
    std::string skipped;
    for (int field = 6; field < 22; ++field) fields >> skipped;
    if (!(fields >> found.started)) return std::nullopt;
    return found;
}

std::optional<std::string> process_environment(pid_t pid) {
    return read_proc_file("/proc/" + std::to_string(pid) + "/environ");
}

// Orphans are handed to the process's main thread, whose list is one small file; where the
// system keeps no such list, every process is looked at.
std::vector<pid_t> own_children() {
    const pid_t self = ::getpid();
    std::vector<pid_t> children;
    if (const auto list = read_proc_file("/proc/self/task/" + std::to_string(self) + "/children")) {
        std::istringstream pids{*list};
        for (pid_t pid = 0; pids >> pid;) children.push_back(pid);
        return children;
    }
    for (const pid_t pid : all_processes()) {
        const auto state = process_state(pid);
        if (state && state->parent == self) children.push_back(pid);
    }
    return children;
}

std::vector<pid_t> all_processes() {
    std::vector<pid_t> pids;
    DIR* const proc = ::opendir("/proc");
    if (proc == nullptr) return pids;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0') continue;
        pids.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return pids;
}

// Its descriptors show a pipe as "pipe:[identity]".
bool holds_pipe(pid_t pid, std::span<const std::uint64_t> pipes) {
    const runner::OwnedHandle fds{
        ::open(("/proc/" + std::to_string(pid) + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!fds) return false;
    DIR* const listing = ::fdopendir(::dup(static_cast<int>(fds.get())));
    if (listing == nullptr) return false;
    bool held = false;
    while (const dirent* entry = ::readdir(listing)) {
        char target[64];
        const ssize_t size = ::readlinkat(static_cast<int>(fds.get()), entry->d_name, target, sizeof target - 1);
        if (size <= 0) continue;
        const std::string_view link{target, static_cast<std::size_t>(size)};
        if (!link.starts_with("pipe:[") || !link.ends_with(']')) continue;
        std::uint64_t identity = 0;
        const std::string_view digits = link.substr(6, link.size() - 7);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), identity);
        if (error != std::errc{} || end != digits.data() + digits.size()) continue;
        if (std::ranges::find(pipes, identity) != pipes.end()) {
            held = true;
            break;
        }
    }
    ::closedir(listing);
    return held;
}

bool signal_if_same(pid_t pid, unsigned long long started, int signal) {
    const auto same = [&] {
        const std::optional<ProcessState> state = process_state(pid);
        return state && state->started == started && state->state != 'Z';
    };
    const runner::OwnedHandle process{::syscall(pidfd_open_call, pid, 0)};
    if (process) {
        // The descriptor holds the process it was opened for: found the same after it was opened,
        // the signal reaches that one or, if it ended meanwhile, none.
        if (!same()) return false;
        return ::syscall(pidfd_send_signal_call, static_cast<int>(process.get()), signal, nullptr, 0) == 0;
    }
    if (errno == ESRCH) return false;
    // A kernel without process descriptors (or a filter that refuses them).
    return same() && ::kill(pid, signal) == 0;
}

}  // namespace golden
