// A command-line argument that is not text: only POSIX command lines can carry such bytes.
#include <gtest/gtest.h>

#include "unit/suite_run.hpp"

namespace {

using unit::run_suite;
using unit::SuiteRun;

TEST(CommandLineE2eTest, ArgumentThatIsNotTextStopsTheStart) {
    const SuiteRun run = run_suite({"--list", "a\xFF" "b\n"});
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("\nthread 'main' "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("called `Result::unwrap()` on an `Err` value: \"a\\xFFb\\n\"\n"), std::string::npos)
        << run.err;
}

}  // namespace
