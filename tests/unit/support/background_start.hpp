// A program the project's tests start in the background: on POSIX in a process group of its own
// and with its streams in files, so that a test can signal it as a terminal or CI runner would;
// on Windows with this process's environment, for a test to end it or find it gone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/owned_handle.hpp"

namespace golden {

struct BackgroundStart {
    std::vector<std::string> argv;
    // "NAME=value" entries, as `environment_with` makes them.
    std::vector<std::string> environment;
    // Files its stdout and stderr go to, created or emptied; stdin is /dev/null.
    std::string stdout_path = "/dev/null";
    std::string stderr_path = "/dev/null";
    // Starts it with no signal blocked and SIGINT, SIGTERM, SIGHUP and SIGPIPE at their defaults,
    // whatever this process inherited.
    bool default_signals = false;
};

// POSIX: starts `start` and sets `pid`; posix_spawn's result, 0 once started.
int start_in_background(const BackgroundStart& start, int& pid);

// Windows: the standard streams a program started in the background gets.
enum class BackgroundStreams {
    ours,    // this process's, handed down
    none,    // none at all (told nothing, a child under Wine gets its parent's even uninherited)
    system,  // what the system gives a child told nothing of them
};

// Windows: a program started in the background, its process's handle closed when dropped.
struct BackgroundProcess {
    std::uint32_t pid = 0;
    runner::OwnedHandle process;
};

// Windows: starts `command_line`, quoted as the system splits it; none when it did not start.
std::optional<BackgroundProcess> start_in_background(std::wstring command_line, BackgroundStreams streams);

}  // namespace golden
