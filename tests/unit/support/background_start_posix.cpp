/*
 * Turns the argument and environment lists into the null-terminated pointer arrays posix_spawn
 * takes, then describes the child's files, signals and process group before spawning it.
 */
#include "unit/support/background_start.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

namespace golden {

int start_in_background(const BackgroundStart& start, int& pid) {
    // The pointers in `envp` point into these copies, so the copies must outlive the spawn and
    // stay unchanged once the pointers are taken.
    std::vector<std::string> entries = start.environment;
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text = start.argv;
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, start.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, start.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETPGROUP;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    if (start.default_signals) {
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal_number);
        // The empty mask unblocks every signal; the defaults set undoes ignored ones, which exec
        // would otherwise pass on.
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    }
    // Group 0 makes the child lead a new group whose id is its own pid, so kill(-pid) reaches its
    // descendants in that group too.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, flags);
    pid_t started = -1;
    const int result = posix_spawn(&started, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    pid = started;
    return result;
}

}  // namespace golden
