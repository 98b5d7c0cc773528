#include <gtest/gtest.h>

#include "console/terminfo.hpp"
#include "os/environment.hpp"
#include "unit/scoped_env.hpp"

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

}  // namespace
}  // namespace runner
