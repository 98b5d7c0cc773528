// A program the project's tests start in the background, in a process group of its own and with
// its streams in files, so that a test can signal it as a terminal or CI runner would. POSIX only.
#pragma once

#include <string>
#include <vector>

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

// Starts `start` and sets `pid`; posix_spawn's result, 0 once started.
int start_in_background(const BackgroundStart& start, int& pid);

}  // namespace golden
