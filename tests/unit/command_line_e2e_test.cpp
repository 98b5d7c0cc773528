// The runner's entry as a user meets it: what reaches standard output and standard error, and
// the exit status, for help, refusals, bad arguments and the logfile warning.
#include <gtest/gtest.h>

#include <filesystem>

#include "unit/suite_run.hpp"

namespace {

using unit::run_suite;
using unit::SuiteRun;
using unit::ScratchDir;

// Standard error is compared whole, so the refusal must be the only thing there, with its newline
// and without a usage text. Standard output has to stay empty.
TEST(CommandLineE2eTest, RefusalIsOneLineOnStandardErrorWithStatus101) {
    for (const auto& [args, line] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--list", "--list"}, "error: Option 'list' given more than once\n"},
             {{"--help", "--colour"}, "error: Unrecognized option: 'colour'\n"},
             {{"--test-threads", "-1"},
              "error: argument for --test-threads must be a number > 0 (error: invalid digit found in string)\n"},
             {{"--logfile", "never-written.log", "--color="},
              "error: argument for --color must be auto, always, or never (was )\n"},
         }) {
        const SuiteRun run = run_suite(args);
        EXPECT_EQ(run.status, 101) << line;
        EXPECT_EQ(run.out, "") << line;
        EXPECT_EQ(run.err, line);
    }
    // The last case names a log file before its bad colour. That no such file exists shows that
    // the arguments are refused before the log is opened.
    EXPECT_FALSE(std::filesystem::exists("never-written.log"));
}

// The bad colour is not complained about, because help is answered before option values are
// examined.
TEST(CommandLineE2eTest, HelpGoesToStandardOutputWithStatus0) {
    const SuiteRun run = run_suite({"-h", "--color", "purple"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with(std::string{"Usage: "} + GOLDEN_VORNIK_EXE + " [OPTIONS] [FILTERS...]\n"))
        << run.out;
    EXPECT_TRUE(run.out.ends_with("--include-ignored runs it.\n"));
    EXPECT_EQ(run.err, "");
}

// This failure is raised and not returned as a refusal, so it has the same status 101 but lacks
// the "error: " prefix.
TEST(CommandLineE2eTest, InvalidShuffleSeedVariableIsARaisedFailure) {
    const SuiteRun run = run_suite({"-Zunstable-options", "--list"},
                              {{"TEST_BOOTSTRAP", "1"}, {"TEST_SHUFFLE_SEED", "abc"}});
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("TEST_SHUFFLE_SEED is `abc`, should be a number."), std::string::npos) << run.err;
    EXPECT_FALSE(run.err.starts_with("error: "));
}

TEST(CommandLineE2eTest, LogfileWarningPrecedesTheListingOnTheSameLine) {
    const ScratchDir scratch;
    const std::string log = (scratch.path() / "list.log").string();
    const SuiteRun run = run_suite({"--logfile", log, "--list", "--exact", "golden_setup"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The warning ends without a newline, so the first listed test follows it directly on the same
    // line.
    EXPECT_TRUE(run.out.starts_with("warning: `--logfile` is deprecatedgolden_setup: test\n")) << run.out;
    EXPECT_TRUE(std::filesystem::exists(log));

    // The log cannot be created in a missing directory. The warning has already been printed by
    // then, and nothing is listed.
    const SuiteRun failed = run_suite({"--list", "--logfile", (scratch.path() / "missing" / "x.log").string()});
    EXPECT_EQ(failed.status, 101);
    EXPECT_EQ(failed.out, "warning: `--logfile` is deprecated");
    EXPECT_TRUE(failed.err.starts_with("error: io error when listing tests: ")) << failed.err;
}

TEST(CommandLineE2eTest, ListAfterDoubleDashIsAFilterNotAListing) {
    // After the double dash "--list" is plain filter text. No test name contains it, so an empty
    // run follows and counts as a success.
    const SuiteRun run = run_suite({"--", "--list"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("\nrunning 0 tests\n")) << run.out;
}

}  // namespace
