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
#include <functional>

#include "process/child_environment.hpp"
#include "process/child_process.hpp"
#include "process/child_start.hpp"
#include "process/pipe_capacity.hpp"

extern char** environ;

namespace golden {

const std::string_view executable_extension = "";

namespace {

bool is_executable_file(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// `we_read`: the reading end is ours (an output of the child's), not the child's standard input.
IoStatus make_pipe(runner::OwnedHandle& read_end, runner::OwnedHandle& write_end, bool we_read) {
    int fds[2];
    // Close-on-exec from the start: a child started concurrently by another thread must not
    // inherit our ends, or our readers would wait for that unrelated child to exit.
    if (::pipe2(fds, O_CLOEXEC) != 0) return IoError::last_os_error();
    if (we_read) {
        enlarge_pipe(fds[0]);
        // Our reading ends never block: a read that finds the pipe empty waits in poll, where a
        // stop can reach it, and one that finds data takes it without a poll first. The child's
        // standard input stays blocking: the flag would travel with it, and a tool that read
        // before we closed our end would see an error instead of waiting for the end.
        (void)::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    }
    read_end = runner::OwnedHandle{fds[0]};
    write_end = runner::OwnedHandle{fds[1]};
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

// What posix_spawn takes, pointing into the command it was made from.
struct Spawning {
    std::vector<char*> argv;
    std::vector<char*> envp;
    SpawnActions actions;
    SpawnAttributes attributes;
};

int native(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

ReadStop::ReadStop() {
    int fds[2];
    // Without it a read cannot be stopped, and the run waits for its pipes as before.
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        wake_ = runner::OwnedHandle{fds[0]};
        signal_ = runner::OwnedHandle{fds[1]};
    }
}

ReadStop::~ReadStop() { stop(); }

void ReadStop::stop() {
    stopped_.store(true, std::memory_order_release);
    const std::lock_guard hold(mutex_);
    // Closing the writing end wakes every poll on the reading end, now and later.
    signal_.reset();
}

IoResult<std::size_t> PipeEnd::read_some(std::span<char> room, const ReadStop& stop) {
    for (;;) {
        // Asked to stop, the read ends even while a leftover keeps writing.
        if (stop.stopped()) return std::size_t{0};
        const ssize_t got = ::read(native(handle()), room.data(), room.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return IoError::last_os_error();
        pollfd ends[2] = {{native(handle()), POLLIN, 0}, {native(stop.handle()), POLLIN, 0}};
        if (::poll(ends, stop.handle() == -1 ? 1 : 2, -1) < 0 && errno != EINTR) return IoError::last_os_error();
    }
}

// Waiting reaps the process; its id holds nothing to give back.
void ChildProcess::release_handle(std::intptr_t) {}

bool same_env_name(std::string_view a, std::string_view b) { return a == b; }

std::string_view env_entry_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> inherited_environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

bool has_directory_part(std::string_view program) { return program.find('/') != std::string_view::npos; }

// Walks the search path the child will see the way exec*p does: empty entries mean the current
// directory.
std::optional<std::string> find_program(std::string_view name, std::optional<std::string> overridden) {
    const char* inherited = std::getenv("PATH");
    const std::string search_path = std::move(overridden).value_or(inherited != nullptr ? inherited : "/bin:/usr/bin");
    return find_on_path(std::string_view{search_path}, ':', [&](std::string_view directory) -> std::optional<std::string> {
        std::string candidate{directory.empty() ? std::string_view{"."} : directory};
        candidate.append(1, '/').append(name);
        if (is_executable_file(candidate)) return candidate;
        return std::nullopt;
    });
}

IoStatus make_child_pipes(ChildPipes& pipes) {
    // Standard input is the one the child reads; the other two it writes.
    for (int stream = 0; stream < 3; ++stream) {
        runner::OwnedHandle ours;
        const bool we_read = stream != 0;
        IoStatus made = we_read ? make_pipe(ours, pipes.child[stream], true) : make_pipe(pipes.child[stream], ours, false);
        if (!made) return made.error();
        pipes.ours[stream] = PipeEnd{ours.release()};
    }
    return {};
}

IoResult<ProcessGroup::Spawn> prepare_spawn(const ChildCommand& command, const ChildPipes& pipes) {
    auto spawning = std::make_shared<Spawning>();
    std::vector<char*>& argv = spawning->argv;
    argv.reserve(command.args.size() + 2);
    argv.push_back(const_cast<char*>(command.given.c_str()));
    for (const auto& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*>& envp = spawning->envp;
    envp.reserve(command.environment.size() + 1);
    for (const auto& entry : command.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t* const actions = &spawning->actions.value;
    // dup2 clears close-on-exec on the copies, so exactly these three reach the child.
    posix_spawn_file_actions_adddup2(actions, native(pipes.child[0].get()), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions, native(pipes.child[1].get()), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions, native(pipes.child[2].get()), STDERR_FILENO);

    // A test runner may ignore SIGPIPE or block signals; the child should start with the
    // defaults, as it would from a shell.
    posix_spawnattr_t* const attributes = &spawning->attributes.value;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(attributes, &defaults);
    sigset_t no_mask;
    sigemptyset(&no_mask);
    posix_spawnattr_setsigmask(attributes, &no_mask);
    // A group of its own (its id is the child's), so that the run's processes, grandchildren
    // included, can be stopped together and a terminal's Ctrl-C reaches only us.
    posix_spawnattr_setpgroup(attributes, 0);
    posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    const std::string* const resolved = &command.resolved;
    return ProcessGroup::Spawn{[spawning, resolved](std::intptr_t, const std::function<void(std::intptr_t)>& lead)
                                   -> IoResult<std::intptr_t> {
        pid_t pid = 0;
        // posix_spawn reports a failed exec in the child as its own result. The program may
        // run before its group is noted: a run killed in that moment leaves its group to be
        // found by its leader's HOME.
        if (const int failed = ::posix_spawn(&pid, resolved->c_str(), &spawning->actions.value,
                                             &spawning->attributes.value, spawning->argv.data(), spawning->envp.data());
            failed != 0) {
            return IoError::os(failed);
        }
        lead(pid);
        return std::intptr_t{pid};
    }};
}

}  // namespace golden
