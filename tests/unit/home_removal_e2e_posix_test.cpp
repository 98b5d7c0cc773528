// A home that the tool locked (chmod 500 on it or on a folder in it) is still removed when its
// test ends; one that cannot be removed is named on standard error, and the test's result
// stands. Permissions do not stop root, so the suite runs as an unprivileged user: as itself
// when it is one, else as "nobody" through setpriv.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tool/run_record.hpp"
#include "unit/suite_run.hpp"

namespace {

namespace fs = std::filesystem;
using unit::SuiteRun;

// Writes the ready file and the marker that golden_setup looks for, as a tool's setup does.
constexpr const char* set_up = "mkdir -p \"$NQR_HOME/drelby/$2\" && touch \"$NQR_HOME/drelby/$2/ready\"\n"
                               "echo \"READY:$2\" >&2\n";

std::string escaped(const std::string& text) {
    return std::regex_replace(text, std::regex{R"([.^$|()\[\]{}*+?\\])"}, R"(\$&)");
}

class HomeRemoval : public unit::SuiteFixture {
protected:
    void SetUp() override {
        if (::geteuid() != 0) return;
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) GTEST_SKIP() << "no user \"nobody\" to run as";
        as_nobody_ = {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                      "--clear-groups", "--"};
        // The fake tools, the suite and its golden files must be reachable for that user.
        fs::permissions(scratch_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
        const SuiteRun probe = unprivileged("/bin/sh", {"-c", "test -x \"$1\" && test -r \"$2\"", "probe",
                                                        GOLDEN_VORNIK_EXE, STAND_IN_GOLDEN_DIR "/setup.exitcode"});
        if (probe.status != 0) GTEST_SKIP() << "cannot run the suite as nobody through setpriv: " << probe.err;
        if (::chown(homes_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) GTEST_SKIP() << "cannot hand over " << homes_;
    }

    void TearDown() override {
        // Whatever a failed run left, so that the fixture's own check sees only this test's faults.
        fs::permissions(homes_, fs::perms::owner_all);
        EXPECT_TRUE(fs::is_empty(homes_)) << "a home was left in " << homes_;
        fs::remove_all(homes_);
        unit::SuiteFixture::TearDown();
    }

    SuiteRun unprivileged(const std::string& program, std::vector<std::string> args, unit::Env env = {}) {
        if (as_nobody_.empty()) return run_program(program, args, std::move(env));
        args.insert(args.begin(), program);
        args.insert(args.begin(), as_nobody_.begin(), as_nobody_.end());
        return run_program("setpriv", args, std::move(env));
    }

    // golden_setup alone with `tool`, its home in `homes_`.
    SuiteRun setup_with(const std::string& tool) {
        fs::permissions(tool, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        return unprivileged(GOLDEN_VORNIK_EXE, {"--exact", "golden_setup"},
                            {{"VORNIK_BINARY", tool}, {"TMPDIR", homes_.string()}});
    }

    std::vector<std::string> as_nobody_;
    const fs::path homes_ = [this] {
        fs::create_directory(tmp_.path() / "homes");
        return tmp_.path() / "homes";
    }();
};

TEST_F(HomeRemoval, AHomeTheToolMadeReadOnlyIsRemoved) {
    // A folder without any rights, inside one that is read-only, inside a read-only home.
    const std::string tool = fake_tool(std::string{set_up} +
                                       "mkdir -p \"$HOME/locked/deep\" && touch \"$HOME/locked/deep/file\"\n"
                                       "chmod 000 \"$HOME/locked/deep\"\n"
                                       "chmod 500 \"$HOME/locked\" \"$HOME\"");
    const SuiteRun result = setup_with(tool);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("test result: ok. 1 passed;"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(fs::is_empty(homes_));
}

TEST_F(HomeRemoval, AHomeThatCannotBeRemovedIsNamedOnStandardErrorAndTheTestStillPasses) {
    // The directory that holds the home made read-only: no right of the home's own can undo it.
    const std::string tool = fake_tool(std::string{set_up} + "chmod 500 \"$HOME/..\"");
    const SuiteRun result = setup_with(tool);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("test result: ok. 1 passed;"), std::string::npos) << result.out;
    const std::string home = escaped(homes_.string()) + "/\\.tmp[A-Za-z0-9]{6}";
    const std::regex named{"golden_setup: could not remove its home \"" + home +
                           "\": Permission denied \\(os error 13\\) at path \"" + home + "\"\n"};
    EXPECT_TRUE(std::regex_match(result.err, named)) << result.err;

    // Left behind, but emptied, and still noted in the run's record beside it.
    fs::permissions(homes_, fs::perms::owner_all);
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator{homes_}) left.push_back(entry.path());
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(golden::is_record_name(left.front().filename().string())) << left.front();
    EXPECT_TRUE(fs::is_empty(left.back()));

    // Where it can be removed again, the next run takes it back and says so.
    const SuiteRun next = setup_with(fake_tool(set_up));
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    const std::regex taken_back{"left by an earlier run \\(process [0-9]+\\): removed its home \"" +
                                escaped(left.back().string()) +
                                "\"\n"};
    EXPECT_TRUE(std::regex_match(next.err, taken_back)) << next.err;
    EXPECT_TRUE(fs::is_empty(homes_));
}

// Has the tool's setup leave a home 10,100 folders deep: a chain of a hundred levels, wrapped a
// hundred times in another such chain, so that no path it uses is long.
constexpr const char* deep_home = "cd \"$HOME\" || exit 1\n"
                                  "step=d; i=1; while [ $i -lt 100 ]; do step=$step/d; i=$((i+1)); done\n"
                                  "mkdir -p tree/$step && touch tree/$step/bottom || exit 1\n"
                                  "i=1; while [ $i -lt 100 ]; do\n"
                                  "  mkdir -p new/$step && mv tree new/$step/tree && mv new tree || exit 1; i=$((i+1))\n"
                                  "done\n";

TEST_F(HomeRemoval, AHomeTenThousandLevelsDeepGoesUnderALowDescriptorLimitAndAKilledRunsIsTakenBack) {
    const auto under_low_limit = [&](const std::string& tool) {
        fs::permissions(tool, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        return unprivileged("/bin/sh", {"-c", "ulimit -n 64 && exec \"$0\" --exact golden_setup", GOLDEN_VORNIK_EXE},
                            {{"VORNIK_BINARY", tool}, {"TMPDIR", homes_.string()}});
    };
    // Removed when its test ends.
    const SuiteRun removed = under_low_limit(fake_tool(std::string{set_up} + deep_home));
    EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
    EXPECT_EQ(removed.err, "");
    EXPECT_TRUE(fs::is_empty(homes_));

    // Left by a run killed before it could remove it (the tool kills the suite, its parent), and
    // taken back by the next run, which then runs as any other.
    const SuiteRun killed = setup_with(fake_tool(std::string{set_up} + deep_home + "kill -KILL $PPID\n"));
    EXPECT_NE(killed.status, 0);
    EXPECT_FALSE(fs::is_empty(homes_));
    const SuiteRun next = under_low_limit(fake_tool(set_up));
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_NE(next.out.find("test result: ok. 1 passed;"), std::string::npos) << next.out;
    const std::regex taken_back{"left by an earlier run \\(process [0-9]+\\): removed its home \"" + escaped(homes_.string()) +
                                "/\\.tmp[A-Za-z0-9]{6}\"\n"};
    EXPECT_TRUE(std::regex_match(next.err, taken_back)) << next.err;
    EXPECT_TRUE(fs::is_empty(homes_));
}

// A mount inside a home: as root, in a mount namespace of the suite's own, so that nothing
// outside the test sees it and it goes with the suite whatever happens.
class HomeMount : public unit::SuiteFixture {};

TEST_F(HomeMount, AFolderMountedInsideAHomeIsNamedAndLeftWhole) {
    if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
    const SuiteRun probe = run_program("unshare", {"-m", "--propagation", "private", "/bin/true"});
    if (probe.status != 0) GTEST_SKIP() << "no private mount namespace here: " << probe.err;
    // Beside the homes, on the same file system: the same device, another mount.
    const fs::path outside = scratch_ / "outside";
    fs::create_directories(outside / "sub");
    for (const char* name : {"a", "b", "sub/c"}) std::ofstream{outside / name} << name;
    const std::string tool = fake_tool(std::string{set_up} + "mkdir \"$HOME/mnt\" && mount --bind \"$OUTSIDE\" \"$HOME/mnt\"");
    const SuiteRun result =
        run_program("unshare", {"-m", "--propagation", "private", GOLDEN_VORNIK_EXE, "--exact", "golden_setup"},
                    {{"VORNIK_BINARY", tool}, {"OUTSIDE", outside.string()}});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    const std::string home = escaped(tmp_.path().string()) + "/\\.tmp[A-Za-z0-9]{6}";
    const std::regex named{"golden_setup: could not remove its home \"" + home + "\": a mount point, not entered at path \"" +
                           home + "/mnt\"\n"};
    EXPECT_TRUE(std::regex_match(result.err, named)) << result.err;
    std::vector<std::string> kept;
    for (const auto& entry : fs::recursive_directory_iterator{outside}) kept.push_back(fs::relative(entry.path(), outside));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"a", "b", "sub", "sub/c"}));
    // The mount went with the namespace; the next run takes back the home it kept.
    const SuiteRun next = run({"--exact", "golden_setup"}, {{"VORNIK_BINARY", fake_tool(set_up)}});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_NE(next.err.find("removed its home"), std::string::npos) << next.err;
}

}  // namespace
