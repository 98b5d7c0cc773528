// golden_vornik under faults of its surroundings: huge tool output, a temporary directory that
// cannot hold homes, standard output closed or broken, a full disk under the log file, invalid
// runner variables and runs stopped early. Each ends with its exact status and message, and no
// home is left in the temporary directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "unit/suite_run.hpp"

namespace {

namespace fs = std::filesystem;
using unit::Env;

using unit::failure_text;
using unit::SuiteRun;

class Faults : public unit::SuiteFixture {
protected:
    // The suite started by a /bin/sh script, with the suite's path as "$0".
    SuiteRun run_shell(const std::string& script, Env env = {}) {
        return run_program("/bin/sh", {"-c", script, GOLDEN_VORNIK_EXE}, std::move(env));
    }
};

constexpr const char* hundred_mib = "head -c 104857600 /dev/zero";

TEST_F(Faults, HundredMebibytesOnBothStreamsAreReadToTheEnd) {
    // Passing: the tool runs to its end past the output limit (64 MiB), which keeps the marker
    // written before the flood.
    const std::string passes = fake_tool("echo READY:testid >&2\n" + std::string{hundred_mib} + "\n" + hundred_mib +
                                         " >&2\nmkdir -p \"$NQR_HOME/drelby/testid/ready\"");
    const SuiteRun passed = run({"--exact", "golden_setup"}, {{"VORNIK_BINARY", passes}});
    EXPECT_EQ(passed.status, 0) << passed.out.substr(0, 2000);
    EXPECT_NE(passed.out.find("test golden_setup ... ok\n"), std::string::npos);

    // Failing a check after the flood: the exit code is still the one the tool gave.
    const std::string fails = fake_tool(std::string{hundred_mib} + "\n" + hundred_mib + " >&2\nexit 1");
    const SuiteRun failed = run({"--exact", "golden_setup"}, {{"VORNIK_BINARY", fails}});
    EXPECT_EQ(failed.status, 101);
    EXPECT_EQ(failure_text(failed.out, "golden_setup"),
              "assertion `left == right` failed: exit code mismatch for setup\n  left: 1\n right: 0");
}

TEST_F(Faults, ATemporaryDirectoryThatCannotHoldHomesFailsEachTestWithThePath) {
    const fs::path missing = scratch_ / "missing";
    const fs::path file = scratch_ / "a-file";
    std::ofstream{file} << "not a directory";
    struct Case {
        fs::path tmpdir;
        std::string error;
    };
    std::vector<Case> cases{
        {missing, "Custom { kind: NotFound, error: PathError { path: \"" + missing.string() +
                      "/.tmp??????\", err: Os { code: 2, kind: NotFound, message: \"No such file or directory\" } } }"},
        {file, "Custom { kind: NotADirectory, error: PathError { path: \"" + file.string() +
                   "/.tmp??????\", err: Os { code: 20, kind: NotADirectory, message: \"Not a directory\" } } }"},
    };
    // Permissions do not stop root; the read-only case runs where they do.
    const fs::path read_only = scratch_ / "read-only";
    fs::create_directory(read_only);
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
    if (!std::ofstream{read_only / "probe"}) {
        cases.push_back({read_only, "Custom { kind: PermissionDenied, error: PathError { path: \"" +
                                        read_only.string() + "/.tmp??????\", err: Os { code: 13, kind: "
                                        "PermissionDenied, message: \"Permission denied\" } } }"});
    }
    for (const Case& c : cases) {
        const SuiteRun result = run({"--test-threads", "3"}, {{"TMPDIR", c.tmpdir.string()}});
        EXPECT_EQ(result.status, 101) << c.tmpdir;
        EXPECT_NE(result.out.find("test result: FAILED. 0 passed; " + unit::suite_size + " failed;"), std::string::npos)
            << result.out;
        std::string text = failure_text(result.out, "golden_list_empty");
        // The home's name is random: six characters after ".tmp".
        if (const auto at = text.find("/.tmp"); at != std::string::npos && at + 11 <= text.size()) {
            text.replace(at + 5, 6, "??????");
        }
        EXPECT_EQ(text, "called `Result::unwrap()` on an `Err` value: " + c.error);
    }
    fs::permissions(read_only, fs::perms::owner_all);
}

TEST_F(Faults, ClosedOrBrokenStandardOutputIsAnIoErrorWithStatus101) {
    const std::string broken_pipe =
        "error: io error when listing tests: Os { code: 32, kind: BrokenPipe, message: \"Broken pipe\" }\n";
    const std::string closed =
        "error: io error when listing tests: Os { code: 9, kind: Uncategorized, message: \"Bad file descriptor\" }\n";
    for (const char* mode : {"--list", "--exact"}) {
        const SuiteRun result = run_shell(std::string{"exec \"$0\" "} + mode + " >&-");
        EXPECT_EQ(result.status, 101) << mode;
        EXPECT_EQ(result.err, closed) << mode;
    }
    // The reader end is closed before the suite starts: the left side waits on a fifo that
    // the right side writes only after closing its standard input.
    const std::string fifo = (scratch_ / "reader-gone").string();
    const std::string status = (scratch_ / "status").string();
    for (const char* mode : {"--list", "--exact golden_setup", "--test-threads 9"}) {
        const SuiteRun result =
            run_shell("mkfifo '" + fifo + "' && { cat '" + fifo + "' >/dev/null; \"$0\" " + mode + "; echo $? >'" +
                      status + "'; } | { exec 0<&-; echo >'" + fifo + "'; }; rm '" + fifo + "'");
        EXPECT_EQ(result.err, broken_pipe) << mode;
        std::ifstream in{status};
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>{in}, {}), "101\n") << mode;
    }
}

TEST_F(Faults, LogFileOnAFullDiskEndsTheRunWithTheStorageError) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--list"}, std::vector<std::string>{"--exact", "golden_setup"}}) {
        std::vector<std::string> with_log = args;
        with_log.insert(with_log.end(), {"--logfile", "/dev/full"});
        const SuiteRun result = run(with_log);
        EXPECT_EQ(result.status, 101) << args.front();
        EXPECT_EQ(result.err,
                  "error: io error when listing tests: Os { code: 28, kind: StorageFull, message: "
                  "\"No space left on device\" }\n");
        EXPECT_TRUE(result.out.starts_with("warning: `--logfile` is deprecated")) << result.out;
    }
}

TEST_F(Faults, InvalidRunnerVariablesAreRaisedFailuresOnTheMainThread) {
    struct Case {
        std::vector<std::string> args;
        Env env;
        std::string message;
    };
    const std::vector<std::string> unstable{"-Z", "unstable-options"};
    const std::vector<Case> cases{
        {{}, {{"TEST_THREADS", "0"}}, "TEST_THREADS is `0`, should be a positive integer."},
        {{}, {{"TEST_THREADS", "-1"}}, "TEST_THREADS is `-1`, should be a positive integer."},
        {{}, {{"TEST_THREADS", "99999999999999999999"}},
         "TEST_THREADS is `99999999999999999999`, should be a positive integer."},
        {{"--report-time"}, {{"TEST_TIME_UNIT", "5"}},
         "Duration variable TEST_TIME_UNIT expected to have 2 numbers separated by comma, but got 5"},
        {{"--report-time"}, {{"TEST_TIME_INTEGRATION", "x,1"}},
         "Duration value in variable TEST_TIME_INTEGRATION is expected to be a number, but got x"},
        {{"--ensure-time"}, {{"TEST_TIME_DOCTEST", "9,1"}},
         "Test execution warn time should be less or equal to the critical time"},
        {{"--list"}, {{"TEST_SHUFFLE_SEED", "-3"}}, "TEST_SHUFFLE_SEED is `-3`, should be a number."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = unstable;
        args.insert(args.end(), c.args.begin(), c.args.end());
        Env env = c.env;
        env.emplace_back("TEST_BOOTSTRAP", "1");
        const SuiteRun result = run(args, env);
        EXPECT_EQ(result.status, 101) << c.message;
        EXPECT_EQ(result.out, "") << c.message;
        EXPECT_EQ(failure_text(result.err, "main"), c.message) << result.err;
    }
    // Variables that cannot be wrong: any text is a choice, or the default stands.
    for (const auto& [name, value] : Env{{"TEST_MIN_STACK", "lots"}, {"TEST_MIN_STACK", "0"}, {"TEST_MIN_STACK", "20000"},
                                         {"TEST_NOCAPTURE", "\xff"}, {"TEST_SHUFFLE", "maybe"},
                                         {"TEST_BACKTRACE", "sideways"}, {"TEST_THREADS", "+2"}}) {
        const SuiteRun result = run({"-q"}, {{name, value}, {"TEST_BOOTSTRAP", "1"}});
        EXPECT_EQ(result.status, 0) << name << "=" << value << "\n" << result.out << result.err;
    }
}

TEST_F(Faults, ARunStoppedEarlyEndsOnlyAfterItsRunningTestsReleasedTheirHomes) {
    // Every run but "foobar" takes a while, so golden_unknown_cmd fails first and fail-fast
    // stops the run with the other tests still inside their homes; a thread for each test, so
    // that it starts whatever else the suite holds.
    const std::string tool = fake_tool("case \"$1\" in foobar) exit 0;; *) sleep 1;; esac");
    const SuiteRun result = run({"-Z", "unstable-options", "--fail-fast", "--test-threads", unit::suite_size},
                                {{"TEST_BOOTSTRAP", "1"}, {"VORNIK_BINARY", tool}});
    EXPECT_EQ(result.status, 101);
    EXPECT_NE(result.out.find("test golden_unknown_cmd ... FAILED\n"), std::string::npos) << result.out;
    EXPECT_TRUE(std::regex_search(result.out, std::regex{"\ntest result: FAILED\\. [01] passed; 1 failed;"}))
        << result.out;
    // TearDown checks the temporary directory right after the process ended.
}

}  // namespace
