#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "runner/console/terminfo.hpp"
#include "unit/scoped_env.hpp"
#include "unit/scratch_dir.hpp"
#include "unit/support/process_env.hpp"

namespace runner {
namespace {

// Text variables drop a value that is not UTF-8; variables naming directories keep its bytes, so
// a set TERMINFO_DIRS still replaces the home and the system directories.
TEST(Environment, PathVariablesKeepBytesThatAreNotText) {
    const std::string raw = "/tmp/terminfo-\xff-dir";
    const unit::ScopedEnv dirs{"TERMINFO_DIRS", raw};
    const unit::ScopedEnv info{"TERMINFO", std::nullopt};
    EXPECT_EQ(env_var("TERMINFO_DIRS"), std::nullopt);
    EXPECT_EQ(env_var_os("TERMINFO_DIRS"), raw);
    EXPECT_EQ(env_var_os("TERMINFO"), std::nullopt);

    const TerminfoEnvironment environment = TerminfoEnvironment::from_process();
    EXPECT_EQ(environment.terminfo_dirs, raw);
    EXPECT_EQ(terminfo_search_dirs(environment), std::vector<std::filesystem::path>{raw});
}

// The environment a test hands a program it starts itself: each name once, an override replacing
// the inherited entry and a name given twice reaching the child with its last value.
TEST(Environment, AChildStartedWithOverridesSeesEachNameOnceWithItsLastValue) {
    const unit::ScopedEnv inherited{"GOLDEN_UNIT_INHERITED", "caller's"};
    const unit::ScopedEnv kept{"GOLDEN_UNIT_KEPT", "kept"};
    std::vector<std::string> entries = golden::environment_with({{"GOLDEN_UNIT_TWICE", "first"},
                                                                 {"GOLDEN_UNIT_INHERITED", "ours, with a space"},
                                                                 {"GOLDEN_UNIT_TWICE", "last"}});
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const unit::ScratchDir dir;
    const std::string printed = (dir / "env.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char program[] = "/usr/bin/env";
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::ifstream in{printed};
    std::vector<std::string> ours;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("GOLDEN_UNIT_")) ours.push_back(line);
    }
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, (std::vector<std::string>{"GOLDEN_UNIT_INHERITED=ours, with a space", "GOLDEN_UNIT_KEPT=kept",
                                               "GOLDEN_UNIT_TWICE=last"}));
}

}  // namespace
}  // namespace runner
