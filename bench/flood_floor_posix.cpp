// The floor under a flooded run: the flood tool started with its standard output on a pipe of
// the size run_captured asks for, read by one thread that discards every byte.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: FLOOD_BYTES=N flood_floor TOOL\n", stderr);
        return 2;
    }
    const char* size = std::getenv("FLOOD_BYTES");
    const unsigned long long expected = size != nullptr ? std::strtoull(size, nullptr, 10) : 0;
    int out[2];
    if (::pipe(out) != 0) return 1;
    (void)::fcntl(out[0], F_SETPIPE_SZ, 1 << 20);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    char* child_argv[] = {argv[1], const_cast<char*>("list"), nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, argv[1], &actions, nullptr, child_argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (failed != 0) return 1;

    unsigned long long total = 0;
    std::thread reader([&] {
        // The same piece as the suite's reader past its bound.
        static char scratch[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(out[0], scratch, sizeof scratch);
            if (got > 0) {
                total += static_cast<unsigned long long>(got);
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
    });
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reader.join();
    return total == expected && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
