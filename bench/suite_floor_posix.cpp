// The floor under the whole suite: the tool processes of the nine golden tests, the two shell
// pipelines included, started directly and all at once, each in a fresh home. Steps of one
// test follow each other, as they do in the test. Output goes to /dev/null.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quiet_start_posix.hpp"

extern char** environ;

namespace {

using Argv = std::vector<std::string>;

// `next` is the index of the first step not yet started; once it equals `steps.size()` the chain
// has nothing left to start.
struct Chain {
    std::vector<Argv> steps;
    std::vector<std::string> environment;  // "NAME=value"
    std::size_t next = 0;
};

std::vector<std::string> environment_for(const std::string& home, const std::string& tool) {
    const std::vector<std::pair<std::string, std::string>> overrides{
        {"HOME", home}, {"USERPROFILE", home}, {"NQR_HOME", home + "/.nqr"}, {"VORNIK", tool},
        {"LIVE", tool + " live"}};
    std::vector<std::string> entries;
    // Inherited entries whose name is overridden are left out, so the child sees one value for
    // each of those names: the one appended below.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text{*entry};
        // Without a '=', find gives npos and the whole entry counts as the name.
        const std::string_view name = text.substr(0, text.find('='));
        bool overridden = false;
        for (const auto& [key, value] : overrides) overridden = overridden || key == name;
        if (!overridden) entries.emplace_back(text);
    }
    for (const auto& [key, value] : overrides) entries.push_back(key + "=" + value);
    return entries;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: suite_floor TOOL\n", stderr);
        return 2;
    }
    const std::string tool = argv[1];
    // The message brings its own shell quotes and the tool gets single ones, so a path with blanks
    // stays one word: `echo 'msg' | '/a b/tool' deliver nosuchid fromid`.
    const auto pipeline = [&](std::string_view message, std::string_view to_and_from) {
        return Argv{"bash", "-c",
                    "echo " + std::string{message} + " | '" + tool + "' deliver " + std::string{to_and_from}};
    };
    const std::vector<std::vector<Argv>> tests{
        {{tool, "cleanup-session"}},
        {{tool, "setup", "recvr"}, pipeline("'hello world'", "recvr senderid"), {tool, "stop", "recvr"}},
        {pipeline("'msg'", "nosuchid fromid")},
        {{tool, "list"}},
        {{tool, "session-resume"}},
        {{tool, "setup", "testid"}},
        {{tool, "stop", "--all"}},
        {{tool, "stop", "nosuchid"}},
        {{tool, "foobar"}},
    };

    std::vector<std::string> homes;
    std::vector<Chain> chains;
    for (const auto& steps : tests) {
        std::string home = (std::filesystem::temp_directory_path() / "suite_floor.XXXXXX").string();
        // mkdtemp replaces the X's in `home` itself, so the environment can be built only after
        // it.
        if (::mkdtemp(home.data()) == nullptr) return 1;
        chains.push_back({steps, environment_for(home, tool)});
        homes.push_back(std::move(home));
    }

    std::map<pid_t, std::size_t> running;
    bool all_started = true;
    // Starts the chain's next step and notes its pid. A step that cannot start ends its chain,
    // since no exit will lead back here for it.
    const auto advance = [&](std::size_t chain) {
        Chain& c = chains[chain];
        if (c.next == c.steps.size()) return;
        const pid_t pid = bench::start_quietly(c.steps[c.next++], c.environment);
        if (pid < 0) {
            all_started = false;
        } else {
            running.emplace(pid, chain);
        }
    };
    for (std::size_t chain = 0; chain < chains.size(); ++chain) advance(chain);
    while (!running.empty()) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended < 0) {
            // An interrupted wait is repeated; another error, such as no children left, ends the
            // loop.
            if (errno == EINTR) continue;
            break;
        }
        const auto found = running.find(ended);
        if (found == running.end()) continue;
        const std::size_t chain = found->second;
        // Erased before the next start: the system may hand the reaped pid out again, and emplace
        // would then keep the old entry.
        running.erase(found);
        advance(chain);
    }

    std::error_code ignored;
    for (const auto& home : homes) std::filesystem::remove_all(home, ignored);
    // Only failed starts count here; the steps' exit statuses are not looked at.
    return all_started ? 0 : 1;
}
