#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "process/child_environment.hpp"
#include "process/child_process.hpp"
#include "process/owned_handle.hpp"
#include "process/pipe_capacity.hpp"

extern char** environ;

namespace golden {

const std::string_view executable_extension = "";

namespace {

using runner::ErrorKind;

using EnvOverrides = std::span<const std::pair<std::string, runner::NativeText>>;

using Overrides = std::vector<EnvEntry<char>>;

bool same_name(std::string_view a, std::string_view b) { return a == b; }

std::string_view entry_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

bool is_executable_file(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Walks the search path the child will see the way exec*p does: empty entries mean the current
// directory.
std::optional<std::string> find_program(std::string_view name, const Overrides& overrides) {
    const char* inherited = std::getenv("PATH");
    const std::string search_path =
        overridden_path(overrides, same_name).value_or(inherited != nullptr ? inherited : "/bin:/usr/bin");
    return find_on_path(std::string_view{search_path}, ':', [&](std::string_view directory) -> std::optional<std::string> {
        std::string candidate{directory.empty() ? std::string_view{"."} : directory};
        candidate.append(1, '/').append(name);
        if (is_executable_file(candidate)) return candidate;
        return std::nullopt;
    });
}

// `we_read`: the reading end is ours (an output of the child's), not the child's standard input.
IoStatus make_pipe(PipeEnd& read_end, PipeEnd& write_end, bool we_read) {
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
    read_end = PipeEnd{fds[0]};
    write_end = PipeEnd{fds[1]};
    return {};
}

int native(std::intptr_t handle) { return static_cast<int>(handle); }

// Forks run one at a time, each until its child has run its program or failed to: no other child
// of ours then holds a copy of a gate's or an error pipe's writing end, so a child sees its gate
// close when we end before opening it, and we see its error pipe close when its program runs.
std::mutex& fork_mutex() {
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

// What the child needs between the fork and its program, made before the fork: after it, only
// calls that are safe in a copy of a threaded process.
struct ChildSetup {
    const char* program;
    char* const* argv;
    char* const* envp;
    int streams[3];  // become its standard input, output and error
    int gate;        // one byte once the run's group is known; its end before that
    int error;       // gets errno when the program cannot run; close-on-exec
};

[[noreturn]] void run_child(const ChildSetup& setup) noexcept {
    // Every signal is blocked from before the fork. The suite's handlers go first, so that a stop
    // that reaches the group before the program runs ends the child instead; SIGPIPE, which a test
    // runner may ignore, starts at its default as it would from a shell.
    for (int number = 1; number < NSIG; ++number) {
        struct sigaction current{};
        if (::sigaction(number, nullptr, &current) != 0) continue;
        const bool handled = (current.sa_flags & SA_SIGINFO) != 0 ||
                             (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
        if (handled || number == SIGPIPE) {
            struct sigaction default_action{};
            default_action.sa_handler = SIG_DFL;
            (void)::sigaction(number, &default_action, nullptr);
        }
    }
    (void)::setpgid(0, 0);
    char opened = 0;
    ssize_t got;
    while ((got = ::read(setup.gate, &opened, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1) ::_exit(127);
    for (int target = 0; target < 3; ++target) {
        const int from = setup.streams[target];
        // dup2 onto itself would keep close-on-exec.
        const int placed = from == target ? ::fcntl(from, F_SETFD, 0) : ::dup2(from, target);
        if (placed < 0) {
            const int error = errno;
            (void)::write(setup.error, &error, sizeof error);
            ::_exit(127);
        }
    }
    sigset_t no_mask;
    sigemptyset(&no_mask);
    (void)::sigprocmask(SIG_SETMASK, &no_mask, nullptr);
    ::execve(setup.program, setup.argv, setup.envp);
    const int error = errno;
    (void)::write(setup.error, &error, sizeof error);
    ::_exit(127);
}

// Starts the child held at its gate until `lead` has been told of it, so that nothing the program
// does comes before its run's group is known: its id is noted before a kill of this process can
// leave the program running unnoted.
IoResult<std::intptr_t> spawn_gated(ChildSetup setup, const std::function<void(std::intptr_t)>& lead) {
    int gate[2];
    int error_pipe[2];
    if (::pipe2(gate, O_CLOEXEC) != 0) return IoError::last_os_error();
    const OwnedHandle gate_read{gate[0]};
    OwnedHandle gate_write{gate[1]};
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) return IoError::last_os_error();
    const OwnedHandle error_read{error_pipe[0]};
    OwnedHandle error_write{error_pipe[1]};
    setup.gate = gate[0];
    setup.error = error_pipe[1];

    const std::lock_guard one_at_a_time(fork_mutex());
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    (void)::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::fork();
    if (pid == 0) run_child(setup);
    const int fork_error = errno;
    (void)::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) return IoError::os(fork_error);
    error_write.reset();
    // Also here, so that the group exists before anyone is told of it.
    (void)::setpgid(pid, pid);
    lead(pid);
    const char open = 1;
    while (::write(native(gate_write.get()), &open, 1) < 0 && errno == EINTR) {
    }
    gate_write.reset();
    int error = 0;
    ssize_t got;
    while ((got = ::read(native(error_read.get()), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got <= 0) return std::intptr_t{pid};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return IoError::os(got == sizeof error ? error : EIO);
}

}  // namespace

ReadStop::ReadStop() {
    int fds[2];
    // Without it a read cannot be stopped, and the run waits for its pipes as before.
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        wake_ = OwnedHandle{fds[0]};
        signal_ = OwnedHandle{fds[1]};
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

IoResult<StartedChild> start_child(const std::filesystem::path& program, std::span<const runner::NativeText> args,
                                   EnvOverrides env) {
    if (IoStatus refused = check_child_request(program, args, env); !refused) return refused.error();
    const std::string& given = program.native();

    // Every process of the run carries the suite's mark, over any inherited one: one that leaves
    // the run's group is still known as ours, and never taken for another suite's.
    Overrides marked{env.begin(), env.end()};
    if (auto marker = run_marker()) marked.push_back(std::move(*marker));
    const Overrides overrides = effective_overrides(std::move(marked), same_name);
    std::string resolved = given;
    if (given.find('/') == std::string::npos) {
        auto found = find_program(given, overrides);
        if (!found) return IoError::with_message(ErrorKind::NotFound, "program not found");
        resolved = std::move(*found);
    }

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(given.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string_view> inherited;
    for (char** entry = environ; *entry != nullptr; ++entry) inherited.emplace_back(*entry);
    std::vector<std::string> environment =
        child_environment(std::span<const std::string_view>{inherited}, overrides, same_name, entry_name);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    PipeEnd in_read, in_write, out_read, out_write, err_read, err_write;
    for (auto [read_end, write_end] : {std::pair{&in_read, &in_write}, std::pair{&out_read, &out_write},
                                       std::pair{&err_read, &err_write}}) {
        if (IoStatus made = make_pipe(*read_end, *write_end, read_end != &in_read); !made) return made.error();
    }

    auto group = std::make_shared<ProcessGroup>();
    const ChildSetup setup{.program = resolved.c_str(),
                           .argv = argv.data(),
                           .envp = envp.data(),
                           .streams = {native(in_read.handle()), native(out_write.handle()), native(err_write.handle())},
                           .gate = -1,
                           .error = -1};
    // A group of its own (its id is the child's), so that the run's processes, grandchildren
    // included, can be stopped together and a terminal's Ctrl-C reaches only us.
    IoResult<std::intptr_t> started = group->start(
        [&](std::intptr_t, const std::function<void(std::intptr_t)>& lead) { return spawn_gated(setup, lead); });
    if (!started) return started.error();
    return StartedChild{ChildProcess{*started, std::move(group)}, std::move(in_write), std::move(out_read),
                        std::move(err_read), std::move(resolved)};
}

}  // namespace golden
