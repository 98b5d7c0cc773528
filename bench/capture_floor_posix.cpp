// The floor under run_captured: the stream writer started with two pipes, each drained by a
// thread of its own into a buffer reserved up front, so no byte is ever moved twice.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

extern char** environ;

namespace {

// Reads `fd` to its end into `buffer`; the byte count.
std::size_t drain(int fd, char* buffer, std::size_t room) {
    std::size_t length = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer + length, room - length);
        if (got > 0) {
            length += static_cast<std::size_t>(got);
            if (length == room) break;
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    return length;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: capture_floor WRITER MIB\n", stderr);
        return 2;
    }
    const std::size_t expected = static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10)) << 20;
    // Room for one byte more, so a writer that overshoots is noticed.
    const std::size_t room = expected + 1;
    // Not value-initialised: the pages are first touched by read(), as in any reader.
    const std::unique_ptr<char[]> out_buffer{new char[room]};
    const std::unique_ptr<char[]> err_buffer{new char[room]};

    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return 1;
    // The same pipe size run_captured asks for, so the comparison is of the readers alone.
    for (const int fd : {out[0], err[0]}) (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    for (const int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    char* child_argv[] = {argv[1], argv[2], nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, argv[1], &actions, nullptr, child_argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (failed != 0) return 1;

    std::size_t out_length = 0;
    std::size_t err_length = 0;
    std::thread out_reader([&] { out_length = drain(out[0], out_buffer.get(), room); });
    std::thread err_reader([&] { err_length = drain(err[0], err_buffer.get(), room); });
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    out_reader.join();
    err_reader.join();
    const bool complete = out_length == expected && err_length == expected;
    return complete && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
