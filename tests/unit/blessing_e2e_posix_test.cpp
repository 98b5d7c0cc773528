// GOLDEN_BLESS as a tool's maintainer uses it: the suite run against fake tools on a copy of the
// golden files (golden_vornik_scratch_root, whose project root SCRATCH_PROJECT_ROOT names), so
// that no test here ever writes the project's own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "unit/golden_output.hpp"
#include "unit/suite_run.hpp"

namespace {

namespace fs = std::filesystem;

using unit::Env;
using unit::SuiteRun;

std::string read_bytes(const fs::path& file) {
    std::ifstream in{file, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// Every file of a directory by name, with its bytes.
std::map<std::string, std::string> files_in(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator{dir}) {
        files[entry.path().filename().string()] = entry.is_regular_file() ? read_bytes(entry.path()) : "(not a file)";
    }
    return files;
}

class Blessing : public unit::SuiteFixture {
protected:
    void SetUp() override {
        fs::create_directories(golden_.parent_path());
        fs::copy(fs::path{SOURCE_ROOT} / "tests/golden/vornik", golden_);
        originals_ = files_in(golden_);
    }

    // The suite on the copy; blessing unless `bless` says otherwise (nullptr: unset).
    SuiteRun suite(const std::vector<std::string>& args, const std::string& tool, const char* bless = "1",
                   Env env = {}) {
        env.emplace_back("SCRATCH_PROJECT_ROOT", root_.string());
        env.emplace_back("VORNIK_BINARY", tool);
        if (bless != nullptr) env.emplace_back("GOLDEN_BLESS", bless);
        return run_program(GOLDEN_VORNIK_SCRATCH_ROOT_EXE, args, env);
    }

    // The golden files as they should be: the originals with `changes` on top.
    std::map<std::string, std::string> originals_with(const std::map<std::string, std::string>& changes) const {
        std::map<std::string, std::string> expected = originals_;
        for (const auto& [name, bytes] : changes) expected[name] = bytes;
        return expected;
    }

    // Every golden file's time stamp, set far in the past so that a rewrite cannot go unseen.
    std::map<std::string, fs::file_time_type> age_golden_files() const {
        std::map<std::string, fs::file_time_type> times;
        const fs::file_time_type long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
        for (const fs::directory_entry& entry : fs::directory_iterator{golden_}) {
            fs::last_write_time(entry.path(), long_ago);
            times[entry.path().filename().string()] = long_ago;
        }
        return times;
    }
    std::map<std::string, fs::file_time_type> golden_times() const {
        std::map<std::string, fs::file_time_type> times;
        for (const fs::directory_entry& entry : fs::directory_iterator{golden_}) {
            times[entry.path().filename().string()] = entry.last_write_time();
        }
        return times;
    }

    // The stand-in, except that `list` shows an identity and `stop --all` ends with 3.
    std::string changed_tool() {
        return fake_tool("if [ \"$1\" = list ]; then\n"
                         "  printf 'IDENTITY\\tSTATUS\\nghost\\tonline\\n'\n"
                         "  echo 'No online listeners. Pass --all to include offline.' >&2\n"
                         "  exit 0\n"
                         "fi\n"
                         "[ \"$1 $2\" = 'stop --all' ] && exit 3\n"
                         "exec '" VORNIK_EXE "' \"$@\"");
    }

    const fs::path root_ = scratch_ / "root";
    const fs::path golden_ = root_ / "tests/golden/vornik";
    std::map<std::string, std::string> originals_;
};

TEST_F(Blessing, AChangedExitCodeAndListOutputAreWrittenAndTheNextPlainRunPasses) {
    const std::string tool = changed_tool();
    const SuiteRun blessed = suite({"--test-threads", "1", "--show-output"}, tool);
    EXPECT_EQ(blessed.status, 0) << blessed.out << blessed.err;
    EXPECT_EQ(blessed.err, "golden files updated: 2\n");
    // Each rewritten file is named in the output of the test that wrote it.
    EXPECT_NE(blessed.out.find("---- golden_list_empty stdout ----\nupdated tests/golden/vornik/list_empty.stdout\n\n"),
              std::string::npos)
        << blessed.out;
    EXPECT_NE(blessed.out.find("---- golden_stop_all stdout ----\nupdated tests/golden/vornik/stop_all.exitcode\n\n"),
              std::string::npos)
        << blessed.out;
    // Exactly the two files changed, to exactly the tool's bytes, and nothing was left beside them.
    EXPECT_EQ(files_in(golden_), originals_with({{"list_empty.stdout", "IDENTITY\tSTATUS\nghost\tonline\n"},
                                                 {"stop_all.exitcode", "3\n"}}));

    const SuiteRun plain = suite({}, tool, nullptr);
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_NE(plain.out.find("test result: ok. " + unit::suite_size + " passed; 0 failed;"), std::string::npos)
        << plain.out;
    EXPECT_EQ(plain.err, "");
}

TEST_F(Blessing, AMissingGoldenFileIsCreated) {
    fs::remove(golden_ / "setup.exitcode");
    fs::remove(golden_ / "list_empty.stdout");
    const SuiteRun blessed = suite({}, VORNIK_EXE);
    EXPECT_EQ(blessed.status, 0) << blessed.out;
    EXPECT_EQ(blessed.err, "golden files updated: 2\n");
    EXPECT_EQ(files_in(golden_), originals_);
}

TEST_F(Blessing, AFileThatHoldsTheActualValueIsNotTouched) {
    // The same number in another form counts as holding it.
    { std::ofstream{golden_ / "stop_all.exitcode", std::ios::binary} << " +0\r\n"; }
    const std::map<std::string, std::string> before = files_in(golden_);
    const auto times = age_golden_files();
    const SuiteRun blessed = suite({"--show-output"}, VORNIK_EXE);
    EXPECT_EQ(blessed.status, 0) << blessed.out;
    EXPECT_EQ(blessed.err, "golden files updated: 0\n");
    EXPECT_EQ(blessed.out.find("updated "), std::string::npos) << blessed.out;
    EXPECT_EQ(files_in(golden_), before);
    EXPECT_EQ(golden_times(), times);
}

TEST_F(Blessing, EveryOtherCheckFailsAsBefore) {
    struct Case {
        std::optional<std::string> script;  // none: a path where no program is
        std::string message;
        std::string exit_code_file;  // what setup.exitcode holds afterwards
        std::string updated;         // the end-of-run line
    };
    const std::string absent = (scratch_ / "absent").string();
    const std::vector<Case> cases{
        // The exit code is written and the test goes on, to its marker.
        {"exit 4", "setup stderr should contain 'READY:testid', got: ", "4\n", "golden files updated: 1\n"},
        {"echo READY:testid >&2",
         "assertion failed: home.path().join(\".nqr/drelby/testid/ready\").exists()", "0\n",
         "golden files updated: 0\n"},
        {std::nullopt,
         "failed to run vornik.sh setup testid: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }",
         "0\n", "golden files updated: 0\n"},
        // A crash has no exit code to keep: compared as usual.
        {"kill -9 $$", "assertion `left == right` failed: exit code mismatch for setup\n  left: -1\n right: 0", "0\n",
         "golden files updated: 0\n"},
    };
    for (const Case& c : cases) {
        { std::ofstream{golden_ / "setup.exitcode", std::ios::binary} << "0\n"; }
        const std::string tool = c.script ? fake_tool(*c.script) : absent;
        const SuiteRun result = suite({"--exact", "golden_setup"}, tool);
        EXPECT_EQ(result.status, 101) << tool << "\n" << result.out;
        EXPECT_EQ(unit::failure_text(result.out, "golden_setup"), c.message) << tool << "\n" << result.out;
        EXPECT_EQ(read_bytes(golden_ / "setup.exitcode"), c.exit_code_file) << tool;
        EXPECT_EQ(result.err, c.updated) << tool;
        // A rewrite is named in the failing test's output, before its failure.
        const bool written = c.exit_code_file != "0\n";
        EXPECT_EQ(result.out.find("---- golden_setup stdout ----\nupdated tests/golden/vornik/setup.exitcode\n") !=
                      std::string::npos,
                  written)
            << tool << "\n" << result.out;
    }
}

TEST_F(Blessing, AGoldenFileThatCannotBeWrittenFailsItsTestWithThePathAndTheReason) {
    struct Case {
        std::string test;
        std::string file;
        bool folder;  // the file's name is a folder's; otherwise its folder is gone
        std::string reason;
    };
    const std::vector<Case> cases{
        {"golden_list_empty", "list_empty.stdout", true, "Is a directory (os error 21)"},
        {"golden_stop_all", "stop_all.exitcode", true, "Is a directory (os error 21)"},
        {"golden_setup", "setup.exitcode", false, "No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        fs::remove_all(golden_);
        fs::copy(fs::path{SOURCE_ROOT} / "tests/golden/vornik", golden_);
        if (c.folder) {
            fs::remove(golden_ / c.file);
            fs::create_directories(golden_ / c.file / "inside");
        } else {
            fs::remove_all(golden_);
        }
        const SuiteRun result = suite({"--exact", c.test}, VORNIK_EXE);
        EXPECT_EQ(result.status, 101) << result.out;
        EXPECT_EQ(unit::failure_text(result.out, c.test),
                  "Failed to write " + (golden_ / c.file).string() + ": " + c.reason)
            << result.out;
        EXPECT_EQ(result.err, "golden files updated: 0\n");
        if (c.folder) {
            // The folder stands as it was, and no new file was left beside it.
            EXPECT_TRUE(fs::is_directory(golden_ / c.file / "inside"));
            EXPECT_EQ(files_in(golden_).size(), originals_.size()) << c.file;
        }
    }
}

TEST_F(Blessing, OffTheReportsAreTheSuitesByteForByteAndNoFileIsTouched) {
    const std::string tool = changed_tool();
    const auto times = age_golden_files();
    const std::vector<std::vector<std::string>> formats{
        {"--test-threads", "1"},
        {"--test-threads", "1", "-q"},
        {"--test-threads", "1", "-Z", "unstable-options", "--format", "json"},
        {"--test-threads", "1", "-Z", "unstable-options", "--format", "junit"},
    };
    for (const std::vector<std::string>& args : formats) {
        // The suite itself, on the project's golden files, which it only reads: told so, even
        // were the variable to leak into this test.
        const SuiteRun expected = run(args, {{"TEST_BOOTSTRAP", "1"}, {"VORNIK_BINARY", tool}, {"GOLDEN_BLESS", "0"}});
        EXPECT_EQ(expected.status, 101) << expected.out;
        for (const char* off : {static_cast<const char*>(nullptr), "0", ""}) {
            const std::string shown = off == nullptr ? "unset" : "\"" + std::string{off} + "\"";
            const SuiteRun result = suite(args, tool, off, {{"TEST_BOOTSTRAP", "1"}});
            EXPECT_EQ(result.status, 101) << shown;
            EXPECT_EQ(unit::masked(result.out), unit::masked(expected.out)) << shown << " " << args.back();
            EXPECT_EQ(result.err, expected.err) << shown << " " << args.back();
        }
    }
    EXPECT_EQ(files_in(golden_), originals_);
    EXPECT_EQ(golden_times(), times);
}

}  // namespace
