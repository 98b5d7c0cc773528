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

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string
// instead of raising an error, so a missing file shows as a mismatch against non-empty text.
std::string read_bytes(const fs::path& file) {
    std::ifstream in{file, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// Every file of a directory by name, with its bytes.
std::map<std::string, std::string> files_in(const fs::path& dir) {
    // Only the top level is read. A folder gets a fixed text instead of bytes, so one left behind
    // still shows up when two snapshots are compared.
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator{dir}) {
        files[entry.path().filename().string()] = entry.is_regular_file() ? read_bytes(entry.path()) : "(not a file)";
    }
    return files;
}

// Gives a test its own copy of the golden files under the scratch folder and keeps a snapshot of
// their bytes in originals_. A test runs the suite on that copy through suite, then compares
// files_in(golden_) with the snapshot, or with originals_with when a rewrite is expected;
// age_golden_files before a run and golden_times after it also catch a rewrite with the same
// bytes.
class Blessing : public unit::SuiteFixture {
protected:
    void SetUp() override {
        // fs::copy creates the last folder of its target but not the ones above it, so the parents
        // come first.
        fs::create_directories(golden_.parent_path());
        fs::copy(fs::path{STAND_IN_GOLDEN_DIR}, golden_);
        originals_ = files_in(golden_);
    }

    // The suite on the copy; blessing unless `bless` says otherwise (nullptr: unset).
    SuiteRun suite(const std::vector<std::string>& args, const std::string& tool, const char* bless = "1",
                   Env env = {}) {
        env.emplace_back("SCRATCH_PROJECT_ROOT", root_.string());
        env.emplace_back("VORNIK_BINARY", tool);
        // An empty string still sets the variable, so unset and set to empty stay two different
        // cases.
        if (bless != nullptr) env.emplace_back("GOLDEN_BLESS", bless);
        return run_program(GOLDEN_VORNIK_SCRATCH_ROOT_EXE, args, env);
    }

    // The golden files as they should be: the originals with `changes` on top.
    std::map<std::string, std::string> originals_with(const std::map<std::string, std::string>& changes) const {
        std::map<std::string, std::string> expected = originals_;
        // Assignment by name replaces an entry or adds one, so a change can also name a file the
        // originals lack.
        for (const auto& [name, bytes] : changes) expected[name] = bytes;
        return expected;
    }

    // Every golden file's time stamp, set far in the past so that a rewrite cannot go unseen.
    std::map<std::string, fs::file_time_type> age_golden_files() const {
        std::map<std::string, fs::file_time_type> times;
        // A year back, so a rewrite during the test gets a clearly different stamp however coarse
        // the file system's clock is.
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

    // The project's golden files again, as at the start.
    void restore_golden() const {
        // Without an overwrite option fs::copy fails on a file that already exists, and files a
        // run added would stay, so the folder goes first.
        fs::remove_all(golden_);
        fs::copy(fs::path{STAND_IN_GOLDEN_DIR}, golden_);
    }

    // The stand-in, except that `list` shows an identity and `stop --all` ends with 3.
    std::string changed_tool() {
        // list never reaches VORNIK_EXE, and stop --all ends with 3 before it could; any other
        // call is handed on with its arguments unchanged, and exec makes that program's exit
        // status the script's own.
        return fake_tool("if [ \"$1\" = list ]; then\n"
                         "  printf 'IDENTITY\\tSTATUS\\nghost\\tonline\\n'\n"
                         "  echo 'No online listeners. Pass --all to include offline.' >&2\n"
                         "  exit 0\n"
                         "fi\n"
                         "[ \"$1 $2\" = 'stop --all' ] && exit 3\n"
                         "exec '" VORNIK_EXE "' \"$@\"");
    }

    // Members are initialized in the order they are declared, so root_ has to stand before
    // golden_, which is built from it.
    const fs::path root_ = scratch_ / "root";
    const fs::path golden_ = root_ / "tests/golden/vornik";
    std::map<std::string, std::string> originals_;
};

// The two scenarios that the change touches; any other scenario that lists could see it too.
const std::vector<std::string> changed_tests{"--exact", "golden_list_empty", "golden_stop_all"};

std::vector<std::string> with_args(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST_F(Blessing, AChangedExitCodeAndListOutputAreWrittenAndTheNextPlainRunPasses) {
    const std::string tool = changed_tool();
    const SuiteRun blessed = suite(with_args({"--test-threads", "1", "--show-output"}, changed_tests), tool);
    EXPECT_EQ(blessed.status, 0) << blessed.out << blessed.err;
    // The last line names the tool that was blessed, so a misspelt VORNIK_BINARY shows.
    EXPECT_EQ(blessed.err, "golden files updated: 2\nblessed for the tool: " + tool + "\n");
    // A relative VORNIK_BINARY is named as the path the suite ran, from its working directory.
    const fs::path relative = fs::relative(tool, fs::current_path());
    ASSERT_TRUE(relative.is_relative()) << relative;
    const SuiteRun relative_run = suite({"--exact", "golden_stop_nonexistent"}, relative.string());
    EXPECT_EQ(relative_run.status, 0) << relative_run.out;
    EXPECT_EQ(relative_run.err,
              "golden files updated: 0\nblessed for the tool: " + (fs::current_path() / relative).string() + "\n");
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

    const SuiteRun plain = suite(changed_tests, tool, nullptr);
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_NE(plain.out.find("test result: ok. 2 passed; 0 failed;"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.err, "");
}

TEST_F(Blessing, AMissingGoldenFileIsCreated) {
    fs::remove(golden_ / "setup.exitcode");
    fs::remove(golden_ / "list_empty.stdout");
    const SuiteRun blessed = suite({}, VORNIK_EXE);
    EXPECT_EQ(blessed.status, 0) << blessed.out;
    EXPECT_EQ(unit::without_tool_line(blessed.err), "golden files updated: 2\n");
    EXPECT_EQ(files_in(golden_), originals_);
}

TEST_F(Blessing, AFileThatHoldsTheActualValueIsNotTouched) {
    // The same number in another form counts as holding it.
    { std::ofstream{golden_ / "stop_all.exitcode", std::ios::binary} << " +0\r\n"; }
    const std::map<std::string, std::string> before = files_in(golden_);
    const auto times = age_golden_files();
    const SuiteRun blessed = suite({"--show-output"}, VORNIK_EXE);
    EXPECT_EQ(blessed.status, 0) << blessed.out;
    EXPECT_EQ(unit::without_tool_line(blessed.err), "golden files updated: 0\n");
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
        EXPECT_EQ(unit::without_tool_line(result.err), c.updated) << tool;
        // A rewrite is named in the failing test's output, before its failure.
        const bool written = c.exit_code_file != "0\n";
        EXPECT_EQ(result.out.find("---- golden_setup stdout ----\nupdated tests/golden/vornik/setup.exitcode\n") !=
                      std::string::npos,
                  written)
            << tool << "\n" << result.out;
    }
}

TEST_F(Blessing, AStandardOutputThatLeftoversHeldOpenIsRefusedAndTheGoldenFilesStayAsTheyWere) {
    // `list` ends by itself with the usual header and leaves a helper ticking on its output.
    const std::string tool = fake_tool("if [ \"$1\" = list ]; then\n"
                                       "  '" VORNIK_EXE "' \"$@\"; status=$?\n"
                                       "  (while :; do echo tick; sleep 0.3; done) &\n"
                                       "  exit $status\n"
                                       "fi\n"
                                       "exec '" VORNIK_EXE "' \"$@\"");
    const auto times = age_golden_files();
    const SuiteRun blessed = suite({"--exact", "golden_list_empty"}, tool);
    EXPECT_EQ(blessed.status, 101) << blessed.out;
    const std::string failure = unit::failure_text(blessed.out, "golden_list_empty");
    EXPECT_TRUE(failure.starts_with("assertion `left == right` failed\n  left: ")) << failure;
    EXPECT_TRUE(failure.ends_with("\nstdout was not blessed: processes the run left behind held it open, so what it "
                                  "holds depends on when they were stopped"))
        << failure;
    EXPECT_EQ(unit::without_tool_line(blessed.err), "golden_list_empty: \"" + tool +
                               "\" \"list\" ended, but processes it left behind held its output open; they were "
                               "stopped\ngolden files updated: 0\n");
    EXPECT_EQ(blessed.out.find("updated tests/golden"), std::string::npos) << blessed.out;
    EXPECT_EQ(files_in(golden_), originals_);
    EXPECT_EQ(golden_times(), times);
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
        fs::copy(fs::path{STAND_IN_GOLDEN_DIR}, golden_);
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
        EXPECT_EQ(unit::without_tool_line(result.err), "golden files updated: 0\n");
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
            const std::string shown = off == nullptr ? "unset" : std::string{"\""}.append(off).append("\"");
            const SuiteRun result = suite(args, tool, off, {{"TEST_BOOTSTRAP", "1"}});
            EXPECT_EQ(result.status, 101) << shown;
            EXPECT_EQ(unit::masked(result.out), unit::masked(expected.out)) << shown << " " << args.back();
            EXPECT_EQ(result.err, expected.err) << shown << " " << args.back();
        }
    }
    EXPECT_EQ(files_in(golden_), originals_);
    EXPECT_EQ(golden_times(), times);
}

// The tail shared by the refusals of GOLDEN_BLESS, GOLDEN_TRANSCRIPT and GOLDEN_BLESS_IN_CI; the
// tests put the variable's name and value in front.
const std::string switch_words =
    "should be 1, true, yes or on to turn it on, or empty, 0, false, no or off to turn it off.";

// A value of an on/off variable: on, off, or none where it is no switch and refused.
struct SwitchRow {
    std::string value;
    std::optional<bool> on;
};
// Case does not matter, as TRUE, Yes and OFF show, but the rest must match exactly: "true " with
// its trailing blank, "00", "y" and "-1" are refused. The empty string counts as off, while a
// single space is refused.
const std::vector<SwitchRow> switch_rows{
    {"1", true},   {"true", true},   {"TRUE", true},   {"Yes", true},       {"on", true},
    {"", false},   {"0", false},     {"false", false}, {"False", false},    {"no", false},
    {"OFF", false}, {"00", std::nullopt}, {" ", std::nullopt}, {"2", std::nullopt}, {"maybe", std::nullopt},
    {"true ", std::nullopt}, {"y", std::nullopt}, {"-1", std::nullopt},
};

TEST_F(Blessing, SwitchWordsTurnItOnOrOffAndAnyOtherValueStopsTheRunBeforeATestStarts) {
    const std::string tool = changed_tool();
    for (const SwitchRow& row : switch_rows) {
        SCOPED_TRACE("GOLDEN_BLESS=\"" + row.value + "\"");
        restore_golden();
        const auto times = age_golden_files();
        const SuiteRun result = suite(changed_tests, tool, row.value.c_str());
        if (row.on == true) {
            EXPECT_EQ(result.status, 0) << result.out;
            EXPECT_EQ(unit::without_tool_line(result.err), "golden files updated: 2\n");
            EXPECT_EQ(files_in(golden_), originals_with({{"list_empty.stdout", "IDENTITY\tSTATUS\nghost\tonline\n"},
                                                         {"stop_all.exitcode", "3\n"}}));
            continue;
        }
        if (row.on == false) {
            // Compared as ever: the changed tool fails both tests.
            EXPECT_EQ(result.status, 101) << result.out;
            EXPECT_NE(result.out.find("test result: FAILED. 0 passed; 2 failed;"), std::string::npos) << result.out;
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.status, 101);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(unit::failure_text(result.err, "main"), "GOLDEN_BLESS is `" + row.value + "`, " + switch_words)
                << result.err;
        }
        EXPECT_EQ(files_in(golden_), originals_);
        EXPECT_EQ(golden_times(), times);
    }
}

TEST_F(Blessing, TranscriptSwitchWordsAreTheSameAndNoneOfThemWritesAGoldenFile) {
    const std::string tool = changed_tool();
    const auto times = age_golden_files();
    for (const SwitchRow& row : switch_rows) {
        SCOPED_TRACE("GOLDEN_TRANSCRIPT=\"" + row.value + "\"");
        const SuiteRun result =
            suite({"--exact", "golden_stop_all"}, tool, nullptr, {{"GOLDEN_TRANSCRIPT", row.value}});
        // Holds for the three kinds of row: on and off fail on the exit code 3 against 0, and a
        // refused value stops the run at the start.
        EXPECT_EQ(result.status, 101) << result.out;
        // Asks whether the value is a switch at all; *row.on then tells whether the transcript
        // must appear.
        if (row.on) {
            EXPECT_EQ(result.out.find("=== tool run: ") != std::string::npos, *row.on) << result.out;
            EXPECT_EQ(unit::failure_text(result.out, "golden_stop_all"),
                      "assertion `left == right` failed: exit code mismatch for stop_all\n  left: 3\n right: 0")
                << result.out;
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(unit::failure_text(result.err, "main"),
                      "GOLDEN_TRANSCRIPT is `" + row.value + "`, " + switch_words)
                << result.err;
        }
    }
    EXPECT_EQ(files_in(golden_), originals_);
    EXPECT_EQ(golden_times(), times);
}

TEST_F(Blessing, UnderCiItIsRefusedAndNothingIsWrittenUnlessTheJobAlsoSetsGoldenBlessInCi) {
    const std::string tool = changed_tool();
    const auto times = age_golden_files();
    for (const char* ci : {"true", "1", "yes", "TRUE", "github-actions"}) {
        SCOPED_TRACE(std::string{"CI="} + ci);
        for (const char* in_ci : {static_cast<const char*>(nullptr), "0", "off"}) {
            Env env{{"CI", ci}};
            if (in_ci != nullptr) env.emplace_back("GOLDEN_BLESS_IN_CI", in_ci);
            const SuiteRun result = suite(changed_tests, tool, "1", env);
            EXPECT_EQ(result.status, 101);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(unit::failure_text(result.err, "main"),
                      "GOLDEN_BLESS is on where CI is set (`" + std::string{ci} +
                          "`): a CI job compares with the golden files and never rewrites them. A job that really "
                          "means to bless sets GOLDEN_BLESS_IN_CI=1 as well.")
                << result.err;
        }
    }
    // Without blessing a CI job runs as ever; the second variable alone blesses nothing.
    const SuiteRun compared = suite(changed_tests, tool, nullptr, {{"CI", "true"}, {"GOLDEN_BLESS_IN_CI", "1"}});
    EXPECT_EQ(compared.status, 101) << compared.out;
    EXPECT_EQ(compared.err, "");
    const SuiteRun refused = suite(changed_tests, tool, "1", {{"CI", "true"}, {"GOLDEN_BLESS_IN_CI", "sure"}});
    EXPECT_EQ(unit::failure_text(refused.err, "main"), "GOLDEN_BLESS_IN_CI is `sure`, " + switch_words)
        << refused.err;
    EXPECT_EQ(files_in(golden_), originals_);
    EXPECT_EQ(golden_times(), times);

    // CI values that say this is no CI job, and a job that asked twice, bless.
    const std::vector<Env> blessing_envs{
        {{"CI", ""}},    {{"CI", "0"}},   {{"CI", "false"}}, {{"CI", "False"}},
        {{"CI", "no"}},  {{"CI", "off"}}, {{"CI", "OFF"}},   {{"CI", "true"}, {"GOLDEN_BLESS_IN_CI", "1"}}};
    for (const Env& env : blessing_envs) {
        SCOPED_TRACE(env.front().second + " " + std::to_string(env.size()));
        restore_golden();
        const SuiteRun blessed = suite(changed_tests, tool, "1", env);
        EXPECT_EQ(blessed.status, 0) << blessed.out << blessed.err;
        EXPECT_EQ(unit::without_tool_line(blessed.err), "golden files updated: 2\n");
        EXPECT_EQ(files_in(golden_), originals_with({{"list_empty.stdout", "IDENTITY\tSTATUS\nghost\tonline\n"},
                                                     {"stop_all.exitcode", "3\n"}}));
    }
}

TEST_F(Blessing, AGoldenFileThatNoScenarioReadsIsNamedAfterARunOfEveryTestAndLeftInPlace) {
    { std::ofstream{golden_ / "old.exitcode", std::ios::binary} << "0\n"; }
    // golden_setup compares no standard output.
    { std::ofstream{golden_ / "setup.stdout", std::ios::binary} << "READY\n"; }
    const std::map<std::string, std::string> before = files_in(golden_);
    const std::string named =
        "unused golden file: tests/golden/vornik/old.exitcode (no test reads it)\n"
        "unused golden file: tests/golden/vornik/setup.stdout (no test reads it)\n";

    const SuiteRun full = suite({}, VORNIK_EXE, nullptr);
    EXPECT_EQ(full.status, 0) << full.out;
    EXPECT_NE(full.out.find("test result: ok. " + unit::suite_size + " passed; 0 failed;"), std::string::npos)
        << full.out;
    EXPECT_EQ(full.err, named);
    // A failing run names them too, and fails as it would anyway.
    const SuiteRun failing = suite({}, changed_tool(), nullptr);
    EXPECT_EQ(failing.status, 101) << failing.out;
    EXPECT_EQ(failing.err, named);

    // A run of some tests cannot tell what the others read.
    for (const std::vector<std::string>& some : {std::vector<std::string>{"setup"},
                                                 std::vector<std::string>{"--skip", "golden_stop_all"},
                                                 std::vector<std::string>{"--exact", "golden_setup"}}) {
        const SuiteRun filtered = suite(some, VORNIK_EXE, nullptr);
        EXPECT_EQ(filtered.status, 0) << some.back() << "\n" << filtered.out;
        EXPECT_EQ(filtered.err, "") << some.back();
    }

    const SuiteRun blessed = suite({}, VORNIK_EXE);
    EXPECT_EQ(blessed.status, 0) << blessed.out;
    EXPECT_EQ(unit::without_tool_line(blessed.err),
              "golden files updated: 0\n"
              "unused golden file: tests/golden/vornik/old.exitcode (no test reads it; left for you to delete)\n"
              "unused golden file: tests/golden/vornik/setup.stdout (no test reads it; left for you to delete)\n");
    EXPECT_EQ(files_in(golden_), before);
}

}  // namespace
