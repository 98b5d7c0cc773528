#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "process/child_process.hpp"

extern char** environ;

namespace golden {

const std::string_view executable_extension = "";

namespace {

using runner::ErrorKind;

using EnvOverrides = std::span<const std::pair<std::string, runner::NativeText>>;

IoError nul_byte_error() {
    return IoError::with_message(ErrorKind::InvalidInput, "nul byte found in provided data");
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The overrides with each name once, holding its last value, in order of first appearance.
std::vector<std::pair<std::string_view, std::string_view>> effective_overrides(EnvOverrides env) {
    std::vector<std::pair<std::string_view, std::string_view>> merged;
    merged.reserve(env.size());
    for (const auto& entry : env) {
        const auto same = std::find_if(merged.begin(), merged.end(),
                                       [&](const auto& seen) { return seen.first == entry.first; });
        if (same != merged.end()) {
            same->second = entry.second;
        } else {
            merged.emplace_back(entry.first, entry.second);
        }
    }
    return merged;
}

// The child's environment as "NAME=value" entries: the inherited one with the overrides on top.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string_view, std::string_view>>& overrides) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text{*entry};
        const std::string_view name = text.substr(0, text.find('='));
        const bool overridden = std::any_of(overrides.begin(), overrides.end(),
                                            [&](const auto& o) { return o.first == name; });
        if (!overridden) entries.emplace_back(text);
    }
    for (const auto& [name, value] : overrides) {
        std::string entry;
        entry.reserve(name.size() + 1 + value.size());
        entry.append(name).append(1, '=').append(value);
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool is_executable_file(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Walks `search_path` the way exec*p does: empty entries mean the current directory.
std::optional<std::string> find_on_path(std::string_view name, std::string_view search_path) {
    std::size_t start = 0;
    while (start <= search_path.size()) {
        const std::size_t end = std::min(search_path.find(':', start), search_path.size());
        const std::string_view directory = search_path.substr(start, end - start);
        std::string candidate{directory.empty() ? std::string_view{"."} : directory};
        candidate.append(1, '/').append(name);
        if (is_executable_file(candidate)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// The search path the child will see, since that is the one a shell would use for it.
std::string child_search_path(const std::vector<std::pair<std::string_view, std::string_view>>& overrides) {
    for (const auto& [name, value] : overrides) {
        if (name == "PATH") return std::string{value};
    }
    const char* inherited = std::getenv("PATH");
    return inherited != nullptr ? inherited : "/bin:/usr/bin";
}

IoStatus make_pipe(PipeEnd& read_end, PipeEnd& write_end) {
    int fds[2];
    // Close-on-exec from the start: a child started concurrently by another thread must not
    // inherit our ends, or our readers would wait for that unrelated child to exit.
    if (::pipe2(fds, O_CLOEXEC) != 0) return IoError::last_os_error();
    // A larger pipe lets a chatty child write more between our reads; where the system
    // refuses, the default size still works.
    (void)::fcntl(fds[0], F_SETPIPE_SZ, 1024 * 1024);
    // Our reading ends never block: a read that finds the pipe empty waits in poll, where a
    // stop can reach it, and one that finds data takes it without a poll first.
    (void)::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    read_end = PipeEnd{fds[0]};
    write_end = PipeEnd{fds[1]};
    return {};
}

// Owners for the spawn attribute objects, destroyed on every path.
struct SpawnActions {
    posix_spawn_file_actions_t value;
    SpawnActions() { posix_spawn_file_actions_init(&value); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&value); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t value;
    SpawnAttributes() { posix_spawnattr_init(&value); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

int native(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

ReadStop::ReadStop() {
    int fds[2];
    // Without it a read cannot be stopped, and the run waits for its pipes as before.
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        wake_ = fds[0];
        signal_ = fds[1];
    }
}

ReadStop::~ReadStop() {
    stop();
    if (wake_ != -1) ::close(native(wake_));
}

void ReadStop::stop() {
    stopped_.store(true, std::memory_order_release);
    const std::lock_guard hold(mutex_);
    // Closing the writing end wakes every poll on the reading end, now and later.
    if (signal_ != -1) ::close(native(std::exchange(signal_, -1)));
}

void PipeEnd::close() {
    if (handle_ != invalid) ::close(native(std::exchange(handle_, invalid)));
}

IoResult<std::size_t> PipeEnd::read_some(std::span<char> room, const ReadStop& stop) {
    for (;;) {
        // Asked to stop, the read ends even while a leftover keeps writing.
        if (stop.stopped()) return std::size_t{0};
        const ssize_t got = ::read(native(handle_), room.data(), room.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return IoError::last_os_error();
        pollfd ends[2] = {{native(handle_), POLLIN, 0}, {native(stop.handle()), POLLIN, 0}};
        if (::poll(ends, stop.handle() == -1 ? 1 : 2, -1) < 0 && errno != EINTR) return IoError::last_os_error();
    }
}

// Waiting reaps the process; its id holds nothing to give back.
void ChildProcess::release_handle(std::intptr_t) {}

IoResult<StartedChild> start_child(const std::filesystem::path& program, std::span<const runner::NativeText> args,
                                   EnvOverrides env) {
    if (program.empty()) {
        return IoError::with_message(ErrorKind::InvalidInput, "program path has no file name");
    }
    const std::string& given = program.native();
    if (has_nul(given)) return nul_byte_error();
    for (const auto& arg : args) {
        if (has_nul(arg)) return nul_byte_error();
    }
    for (const auto& [name, value] : env) {
        if (has_nul(name) || has_nul(value)) return nul_byte_error();
    }

    // Every process of the run carries the suite's mark, over any inherited one: one that leaves
    // the run's group is still known as ours, and never taken for another suite's.
    std::vector<std::pair<std::string, runner::NativeText>> marked{env.begin(), env.end()};
    if (auto marker = run_marker()) marked.push_back(std::move(*marker));
    const auto overrides = effective_overrides(marked);
    std::string resolved = given;
    if (given.find('/') == std::string::npos) {
        auto found = find_on_path(given, child_search_path(overrides));
        if (!found) return IoError::with_message(ErrorKind::NotFound, "program not found");
        resolved = std::move(*found);
    }

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(given.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment = child_environment(overrides);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    PipeEnd in_read, in_write, out_read, out_write, err_read, err_write;
    for (auto [read_end, write_end] : {std::pair{&in_read, &in_write}, std::pair{&out_read, &out_write},
                                       std::pair{&err_read, &err_write}}) {
        if (IoStatus made = make_pipe(*read_end, *write_end); !made) return made.error();
    }

    SpawnActions actions;
    // dup2 clears close-on-exec on the copies, so exactly these three reach the child.
    posix_spawn_file_actions_adddup2(&actions.value, native(in_read.handle()), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions.value, native(out_write.handle()), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions.value, native(err_write.handle()), STDERR_FILENO);

    // A test runner may ignore SIGPIPE or block signals; the child should start with the
    // defaults, as it would from a shell.
    SpawnAttributes attributes;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes.value, &defaults);
    sigset_t no_mask;
    sigemptyset(&no_mask);
    posix_spawnattr_setsigmask(&attributes.value, &no_mask);
    // A group of its own (its id is the child's), so that the run's processes, grandchildren
    // included, can be stopped together and a terminal's Ctrl-C reaches only us.
    posix_spawnattr_setpgroup(&attributes.value, 0);
    posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    auto group = std::make_shared<ProcessGroup>();
    IoResult<std::intptr_t> started = group->start([&](std::intptr_t) -> IoResult<std::intptr_t> {
        pid_t pid = 0;
        // posix_spawn reports a failed exec in the child as its own result.
        if (const int failed = ::posix_spawn(&pid, resolved.c_str(), &actions.value, &attributes.value,
                                             argv.data(), envp.data());
            failed != 0) {
            return IoError::os(failed);
        }
        return std::intptr_t{pid};
    });
    if (!started) return started.error();
    return StartedChild{ChildProcess{*started, std::move(group)}, std::move(in_write), std::move(out_read),
                        std::move(err_read), std::move(resolved)};
}

}  // namespace golden
