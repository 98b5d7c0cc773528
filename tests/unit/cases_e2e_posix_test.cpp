// Case files as a maintainer uses them: the suite run on a scratch project root
// (golden_vornik_scratch_root) holding the stand-in's golden files and the cases each test writes,
// so that no test here reads or writes the project's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "unit/suite_run.hpp"

namespace {

namespace fs = std::filesystem;

using unit::Env;
using unit::SuiteRun;

// Each test starts from its own project root below scratch_, writes case files into it and starts
// the suite there as a child process. The checks read that process's exit status, its two output
// streams and the files it leaves. A case file NAME.case.md shows up in the suite as the test
// golden_NAME, which is how a stem given to write_case turns into the name looked for in the
// output.
class Cases : public unit::SuiteFixture {
protected:
    void SetUp() override {
        // Must come before the copy: fs::copy creates the target folder itself but not its missing
        // parents.
        fs::create_directories(root_ / "tests/golden");
        // With no copy_options the copy takes the files directly in the folder and leaves out
        // subfolders, so a golden file placed in a subfolder would not reach the scratch root
        // without copy_options::recursive.
        fs::copy(fs::path{STAND_IN_GOLDEN_DIR}, root_ / "tests/golden/vornik");
        fs::create_directories(cases_);
    }

    // Runs the suite's executable once with these arguments. The root is handed over in the
    // environment; env is taken by value, so adding to it leaves the caller's list as it was.
    SuiteRun suite(const std::vector<std::string>& args, Env env = {}) {
        env.emplace_back("SCRATCH_PROJECT_ROOT", root_.string());
        return run_program(GOLDEN_VORNIK_SCRATCH_ROOT_EXE, args, env);
    }

    // Writes tests/cases/STEM.case.md, replacing a file of that name, and returns its path so that
    // a test can read the file again after blessing.
    fs::path write_case(const std::string& stem, const std::string& text) const {
        const fs::path file = cases_ / (stem + ".case.md");
        // Binary mode keeps the line breaks as given, which the CR LF and byte-for-byte checks
        // rely on. The stream is a temporary, so it is flushed and closed at the end of this
        // statement, before a suite run can read the file.
        std::ofstream{file, std::ios::binary} << text;
        return file;
    }

    // The tests a run reported, by name, with their results ("ok", "FAILED").
    static std::vector<std::string> results(const std::string& out) {
        std::vector<std::string> lines;
        std::istringstream in{out};
        for (std::string line; std::getline(in, line);) {
            // Dropping the five characters of "test " turns "test golden_good ... ok" into
            // "golden_good ... ok". Failed tests are kept too, with their result, so a comparison
            // notices them.
            if (line.starts_with("test golden_")) lines.push_back(line.substr(5));
        }
        // Sorted so that two runs can be compared whatever order they report their tests in.
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // The build's stand-in copies of the example cases in this root's cases folder, with every
    // line break CR LF when `crlf`; their tests' names.
    std::vector<std::string> copy_examples(bool crlf) const {
        // Filled in the order of the directory iterator, which is unspecified, so callers may look
        // names up or count them but not rely on their order.
        std::vector<std::string> tests;
        for (const fs::directory_entry& entry : fs::directory_iterator{fs::path{STAND_IN_CASES_DIR}}) {
            std::string text;
            // Adds a CR before each LF without looking at what precedes it. The copies must
            // therefore hold bare LF, or a line would end in CR CR LF.
            for (const char ch : unit::read_text(entry.path())) {
                text += crlf && ch == '\n' ? std::string{"\r\n"} : std::string{ch};
            }
            const std::string name = entry.path().filename().string();
            // Cuts the last eight characters unchecked: "list.case.md" has twelve and leaves
            // "list". The folder must hold nothing but .case.md files for the names to come out
            // right.
            const std::string stem = name.substr(0, name.size() - std::string_view{".case.md"}.size());
            write_case(stem, text);
            tests.push_back("golden_" + stem);
        }
        return tests;
    }

    // Members are initialised in the order they are declared, so root_ has to stay above cases_,
    // which is built from it. Both read scratch_ while the fixture is being constructed, before
    // SetUp runs.
    const fs::path root_ = scratch_ / "root";
    const fs::path cases_ = root_ / "tests/cases";
};

// The examples as the build's copies hold them: the checkout's cases belong to the user, blessed
// for their tool, so the build blesses copies with the stand-in (stand_in_case_files).
TEST_F(Cases, TheExamplesPassAgainstTheStandIn) {
    const std::vector<std::string> tests = copy_examples(false);
    // With no copies the loop below would check nothing and the test would pass without saying so;
    // a skip makes that visible.
    if (tests.empty()) GTEST_SKIP() << "the checkout holds no case that the stand-in passes";
    const SuiteRun run = suite({});
    EXPECT_EQ(run.status, 0) << run.out;
    for (const std::string& test : tests) {
        EXPECT_NE(run.out.find("test " + test + " ... ok\n"), std::string::npos) << test << run.out;
    }
    EXPECT_EQ(run.err, "") << "no golden file and no file of the cases folder is unused";
}

// As a Windows checkout with core.autocrlf holds them: every line ends in CR LF, and blessing
// writes the lines it adds so too.
TEST_F(Cases, TheExamplesPassFromACheckoutWithCarriageReturnsAndBlessingKeepsThem) {
    const std::vector<std::string> tests = copy_examples(true);
    const SuiteRun run = suite({});
    EXPECT_EQ(run.status, 0) << run.out;
    // Counts the examples together with the suite's own tests, so a case that was silently left
    // out fails here even though the exit status is 0.
    EXPECT_EQ(unit::count_of(run.out, " ... ok\n"), tests.size() + std::stoul(unit::suite_size)) << run.out;
    // Written after the run above so that it does not change that count. The step expects no
    // output, yet setup prints READY:a on stderr; blessing has to add two lines, and both must end
    // in CR LF like their neighbours.
    const fs::path file = write_case("crlf", "# Prose\r\n```console\r\n$ vornik setup a\r\n```\r\n");
    EXPECT_EQ(suite({"--exact", "golden_crlf"}, {{"GOLDEN_BLESS", "1"}}).status, 0);
    EXPECT_EQ(unit::read_text(file), "# Prose\r\n```console\r\n$ vornik setup a\r\n? stderr\r\nREADY:a\r\n```\r\n");
}

TEST_F(Cases, ABadFileFailsOnlyItsOwnTestAndIsStillListed) {
    write_case("broken", "# Broken\n\n```console\n$ vornik list\n? status one\n```\n");
    write_case("good", "```console\n$ vornik stop --all\n```\n");
    const SuiteRun run = suite({});
    EXPECT_EQ(run.status, 101) << run.out;
    EXPECT_EQ(unit::failure_text(run.out, "golden_broken"),
              "tests/cases/broken.case.md:5:10: expected an exit status (a number) after '? status', found 'one'");
    // The line is checked in two pieces around the parentheses after the thread's name, so what
    // stands between them is left open.
    EXPECT_NE(run.out.find("thread 'golden_broken' ("), std::string::npos);
    EXPECT_NE(run.out.find(") panicked at tests/cases/broken.case.md:5:10:\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("test golden_good ... ok\n"), std::string::npos) << run.out;
    // A test of the suite itself, not of the cases folder: the broken file must not keep it from
    // running.
    EXPECT_NE(run.out.find("test golden_setup ... ok\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 failed;"), std::string::npos) << run.out;
    const SuiteRun listed = suite({"--list"});
    EXPECT_NE(listed.out.find("golden_broken: test\n"), std::string::npos) << listed.out;
    const SuiteRun json = suite({"-Z", "unstable-options", "--format", "json", "--list", "--exact", "golden_broken"},
                                {{"TEST_BOOTSTRAP", "1"}});
    EXPECT_NE(json.out.find("\"name\": \"golden_broken\", \"ignore\": false, \"ignore_message\": \"\", \"source_path\": "
                            "\"tests\\\\cases\\\\broken.case.md\", \"start_line\": 5, \"start_col\": 10, \"end_line\": 5"),
              std::string::npos)
        << json.out;
}

TEST_F(Cases, ACaptureThatDiffersLaterNamesBothPlaces) {
    // The first setup gives [ID] the value alice, so the second, which prints bob, cannot match
    // the same name. Three lines matter in the checks: 3 is the command that made the capture, 6
    // the command that failed, and 8 the expected line it failed on.
    write_case("capture",
               "```console\n"
               "? capture [ID] [a-z]+\n"
               "$ vornik setup alice\n"
               "? stderr\n"
               "READY:[ID]\n"
               "$ vornik setup bob\n"
               "? stderr\n"
               "READY:[ID]\n"
               "```\n");
    const SuiteRun run = suite({"--exact", "golden_capture"});
    EXPECT_EQ(run.status, 101) << run.out;
    EXPECT_NE(run.out.find(") panicked at tests/cases/capture.case.md:6:1:\n"), std::string::npos) << run.out;
    EXPECT_EQ(unit::failure_text(run.out, "golden_capture"),
              "stderr of `vornik setup bob` does not match tests/cases/capture.case.md:8 (- expected, + actual):\n"
              "@@ -1,1 +1,1 @@\n"
              "-READY:[ID]\n"
              "+READY:bob\n"
              "[ID] is what tests/cases/capture.case.md:3 printed there: \"alice\"");
}

TEST_F(Cases, BlessingKeepsProsePlaceholdersAndCapturesAndTouchesOnlyTheChangedStep) {
    const std::string prose = "# Round trip\n\nProse, kept byte for byte.\n\n";
    // Two steps are out of date: setup bob lacks its stderr, and list --all lacks bob's row. The
    // first list step already matches through its placeholders, so blessing must leave them and
    // not write out the real table.
    const std::string text = prose +
                             "```console\n"
                             "? capture [ID] [a-z]+\n"
                             "$ vornik setup alice\n"
                             "? stderr\n"
                             "READY:[ID]\n"
                             "$ vornik list\n"
                             "IDENTITY[..]\n"
                             "...\n"
                             "$ vornik setup bob\n"
                             "$ vornik list --all\n"
                             "IDENTITY\tSTATUS\n"
                             "[ID]\tonline\n"
                             "```\n"
                             "Closing words.\n";
    const fs::path file = write_case("round_trip", text);
    // Mode 0640, set apart from what a newly created file commonly gets, so that a blessing which
    // lost the file's mode would show in the check below.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const SuiteRun blessed = suite({"--exact", "golden_round_trip"}, {{"GOLDEN_BLESS", "1"}});
    EXPECT_EQ(blessed.status, 0) << blessed.out;
    EXPECT_EQ(unit::without_tool_line(blessed.err), "golden files updated: 0\ncase files updated: 1\n");
    // The new lines say bob although the word fits the pattern [a-z]+: the name [ID] stands for
    // the captured value alice, not for whatever the pattern could match.
    const std::string expected = prose +
                                 "```console\n"
                                 "? capture [ID] [a-z]+\n"
                                 "$ vornik setup alice\n"
                                 "? stderr\n"
                                 "READY:[ID]\n"
                                 "$ vornik list\n"
                                 "IDENTITY[..]\n"
                                 "...\n"
                                 "$ vornik setup bob\n"
                                 "? stderr\n"
                                 "READY:bob\n"
                                 "$ vornik list --all\n"
                                 "IDENTITY\tSTATUS\n"
                                 "[ID]\tonline\n"
                                 "bob\tonline\n"
                                 "```\n"
                                 "Closing words.\n";
    EXPECT_EQ(unit::read_text(file), expected);
    // perms::all masks the result down to the nine read, write and execute bits.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Matched now: the file is not touched again.
    const fs::file_time_type long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // Dated a day back so that any write, even one of the same bytes, would move the time to now
    // and be noticed.
    fs::last_write_time(file, long_ago);
    const SuiteRun again = suite({"--exact", "golden_round_trip"}, {{"GOLDEN_BLESS", "1"}});
    EXPECT_EQ(again.status, 0) << again.out;
    // The line that counts case files is absent when none was updated, while the one for golden
    // files is printed even at 0.
    EXPECT_EQ(unit::without_tool_line(again.err), "golden files updated: 0\n");
    EXPECT_EQ(fs::last_write_time(file), long_ago);
    // Without GOLDEN_BLESS this is a plain comparison, which shows that what blessing wrote passes
    // by itself.
    EXPECT_EQ(suite({"--exact", "golden_round_trip"}).status, 0);

    // Refused under CI, as every blessing is.
    const SuiteRun in_ci = suite({"--exact", "golden_round_trip"}, {{"GOLDEN_BLESS", "1"}, {"CI", "true"}});
    EXPECT_EQ(in_ci.status, 101);
    EXPECT_NE(in_ci.err.find("GOLDEN_BLESS is on where CI is set"), std::string::npos) << in_ci.err;
}

// A capture the step meant to make, where the line no longer matches: the output is written as the
// tool printed it, never with the capture's name for every word its pattern matches.
TEST_F(Cases, ACaptureNotMadeIsWrittenAsPrintedInTheDiffAndWhenBlessed) {
    // The line [ID] can match only if the whole output line fits [a-z]+, and the space in "ready
    // alice" prevents that, so this step captures nothing. Each of the two words would fit alone;
    // written as [ID] [ID], the line would lose what was printed.
    const std::string head = "```console\n? capture [ID] [a-z]+\n$ echo ready alice\n";
    const std::string tail = "$ vornik setup alice\n? stderr\nREADY:[ID]\n```\n";
    const fs::path file = write_case("unmade", head + "[ID]\n" + tail);
    const SuiteRun failed = suite({"--exact", "golden_unmade"});
    EXPECT_EQ(failed.status, 101) << failed.out;
    // The diff ends without the closing line that says what [ID] stood for, since no value was
    // captured.
    EXPECT_EQ(unit::failure_text(failed.out, "golden_unmade"),
              "stdout of `echo ready alice` does not match tests/cases/unmade.case.md:4 (- expected, + actual):\n"
              "@@ -1,1 +1,1 @@\n"
              "-[ID]\n"
              "+ready alice");
    EXPECT_EQ(suite({"--exact", "golden_unmade"}, {{"GOLDEN_BLESS", "1"}}).status, 0);
    EXPECT_EQ(unit::read_text(file), head + "ready alice\n" + tail);
    // With [ID] gone from the first step, the READY:[ID] of the setup step is where the name is
    // first used, and the blessed file passes with it.
    EXPECT_EQ(suite({"--exact", "golden_unmade"}).status, 0);
}

TEST_F(Cases, FiltersSkipsAndShardsSelectCasesAsTests) {
    write_case("filt_one", "```console\n$ vornik stop --all\n```\n");
    write_case("filt_two", "```console\n$ vornik stop --all\n```\n");
    // Plain filters match a part of the name and add up: a test is run if either fits. The second
    // one picks a test of the suite itself, so both kinds are selected by the same rules.
    EXPECT_EQ(results(suite({"filt_", "list_empty"}).out),
              (std::vector<std::string>{"golden_filt_one ... ok", "golden_filt_two ... ok", "golden_list_empty ... ok"}));
    EXPECT_EQ(results(suite({"--exact", "golden_filt_two"}).out), (std::vector<std::string>{"golden_filt_two ... ok"}));
    EXPECT_EQ(results(suite({"filt_", "list_empty", "--skip", "filt_one"}).out),
              (std::vector<std::string>{"golden_filt_two ... ok", "golden_list_empty ... ok"}));
    // A multiset keeps duplicates. A test run by two shards would appear twice and one run by none
    // would be missing, and either makes the comparison with the whole run fail. It also iterates
    // in sorted order, as results() returns its lines.
    std::multiset<std::string> sharded;
    for (const char* index : {"0", "1", "2"}) {
        const fs::path status_file = scratch_ / (std::string{"shard"} + index);
        const SuiteRun shard = suite({}, {{"TEST_TOTAL_SHARDS", "3"},
                                          {"TEST_SHARD_INDEX", index},
                                          {"TEST_SHARD_STATUS_FILE", status_file.string()}});
        EXPECT_EQ(shard.status, 0) << shard.out;
        for (const std::string& line : results(shard.out)) sharded.insert(line);
    }
    const std::vector<std::string> whole = results(suite({}).out);
    EXPECT_EQ(std::vector<std::string>(sharded.begin(), sharded.end()), whole) << "each test in exactly one shard";
    // The suite's own tests plus the two cases written above. This keeps the comparison before it
    // from passing on two equally incomplete lists.
    EXPECT_EQ(whole.size(), golden::test_positions.size() + 2);
}

// A capture's line that the tool moved (a new line printed before it) keeps the capture's name: the
// diff shows the new line alone, and blessing adds it and keeps the rest as written.
TEST_F(Cases, ACaptureOnALineThatMovedKeepsItsNameInTheDiffAndWhenBlessed) {
    // The doubled backslashes put \n as two characters into the case file, where printf turns them
    // into line breaks. The step thus prints two lines where the file expects one, hence -1,1 +1,2
    // in the diff.
    const std::string head = "```console\n? capture [ID] [a-z]+\n$ printf 'note: ready alice\\nREADY:alice\\n'\n";
    const std::string tail = "READY:[ID]\n$ vornik setup alice\n? stderr\nREADY:[ID]\n```\n";
    const fs::path file = write_case("moved", head + tail);
    const SuiteRun failed = suite({"--exact", "golden_moved"});
    EXPECT_EQ(failed.status, 101) << failed.out;
    // Here the capture was made, from the READY line, so alice is shown as [ID] in the added line
    // as well. The word "ready" stays although it fits the pattern, because only the captured
    // value is replaced.
    EXPECT_EQ(unit::failure_text(failed.out, "golden_moved"),
              "stdout of `printf 'note: ready alice\\nREADY:alice\\n'` does not match tests/cases/moved.case.md:4 "
              "(- expected, + actual):\n"
              "@@ -1,1 +1,2 @@\n"
              "+note: ready [ID]\n"
              " READY:[ID]\n"
              "[ID] is what tests/cases/moved.case.md:3 printed there: \"alice\"");
    EXPECT_EQ(suite({"--exact", "golden_moved"}, {{"GOLDEN_BLESS", "1"}}).status, 0);
    EXPECT_EQ(unit::read_text(file), head + "note: ready [ID]\n" + tail);
    EXPECT_EQ(suite({"--exact", "golden_moved"}).status, 0);
}

// CTest's script over a cases folder: one test per file, named as the suite names it, a name with
// ';' in it included (CMake's lists split it into items that name no case), and none for a folder.
TEST_F(Cases, CTestRegistersEachCaseFileAsOneTestOfItsOwnName) {
    // Names that are not UTF-8 as the suite gives them: a stray byte, a surrogate's bytes and a cut
    // sequence escaped, whole characters kept.
    for (const char* stem :
         {"a;b", "c;d;e", "plain", "with space", "caf\xE9", "\xF0\x9F\x98\x80-\xC3\xA9-\xED\xA0\x80\xC3"}) {
        // The body does not matter here: the listing below reads names and runs no step.
        write_case(stem, "```console\n$ vornik list\n```\n");
    }
    std::ofstream{cases_ / "notes.txt"} << "not a case\n";
    // A folder whose name ends like a case file's: matching on the name alone would register it as
    // a test.
    fs::create_directory(cases_ / "folder.case.md");
    const fs::path ctest_dir = scratch_ / "ctest";
    fs::create_directories(ctest_dir);
    // CTest reads this file in the folder given as --test-dir. The bracket arguments [==[...]==]
    // take both paths literally, with no escapes or variables expanded, and the cases folder is
    // set before the include so that the script can see it.
    std::ofstream{ctest_dir / "CTestTestfile.cmake"}
        << "set(golden_cases_dir [==[" << cases_.string() << "]==])\ninclude([==[" << CASE_TESTS_SCRIPT << "]==])\n";
    // With -N CTest lists the tests without running them.
    const SuiteRun listed = run_program(CTEST_PATH, {"--test-dir", ctest_dir.string(), "-N"}, {});
    EXPECT_EQ(listed.status, 0) << listed.out << listed.err;
    std::vector<std::string> names;
    std::istringstream in{listed.out};
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(": golden_");
        // Skips the colon and the space and keeps the rest of the line, so names that contain
        // spaces or ';' come out whole.
        if (at != std::string::npos) names.push_back(line.substr(at + 2));
    }
    // The list is compared unsorted, so the order of registration, by the bytes of the names, is
    // checked too. Neither notes.txt nor the folder may appear in it.
    EXPECT_EQ(names, (std::vector<std::string>{"golden_a;b", "golden_c;d;e", "golden_caf\\xE9", "golden_plain",
                                               "golden_with space",
                                               "golden_\xF0\x9F\x98\x80-\xC3\xA9-\\xED\\xA0\\x80\\xC3"}))
        << listed.out;
    // The script's tests run the build's own suite, whose project holds none of these cases: a
    // test that selects nothing fails, naming what matched nothing.
    const SuiteRun ran =
        run_program(CTEST_PATH, {"--test-dir", ctest_dir.string(), "-R", "^golden_plain$", "--output-on-failure"}, {});
    // CTest exits with 8 when tests have failed, which tells this apart from CTest being unable to
    // run at all.
    EXPECT_EQ(ran.status, 8) << ran.out << ran.err;
    EXPECT_NE(ran.out.find("warning: no test matches the filter `golden_plain` exactly (--exact)"), std::string::npos)
        << ran.out;
}

// Bytes that are not UTF-8 can be no test's name on a command line (the runner refuses such an
// argument): the file's test is named with each stray byte as \xNN, as CTest registers it too,
// and fails asking for a rename; the other tests run.
TEST_F(Cases, AFileWhoseNameIsNotUtf8FailsItsOwnTestAskingForARename) {
    const std::string body = "```console\n$ vornik stop --all\n```\n";
    write_case("caf\xE9", body);
    write_case("\xF0\x9F\x98\x80-\xC3\xA9-\xED\xA0\x80\xC3", body);
    write_case("good", body);
    const SuiteRun run = suite({});
    EXPECT_EQ(run.status, 101) << run.out;
    EXPECT_EQ(unit::failure_text(run.out, "golden_caf\\xE9"),
              "tests/cases/caf\\xE9.case.md: the file's name is not UTF-8 (\\xNN is a byte that is not), and a test's "
              "name must be: rename the file")
        << run.out;
    // Only the bytes that form no valid character are escaped: the emoji and the accented letter
    // stay, while the three bytes of the surrogate and the lone last byte become \xNN.
    const std::string mixed = "golden_\xF0\x9F\x98\x80-\xC3\xA9-\\xED\\xA0\\x80\\xC3";
    EXPECT_NE(unit::failure_text(run.out, mixed).find("the file's name is not UTF-8"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("test golden_good ... ok\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2 failed;"), std::string::npos) << run.out;
    EXPECT_NE(suite({"--list"}).out.find("golden_caf\\xE9: test\n"), std::string::npos);
    // The name as CTest passes it selects the test.
    const SuiteRun alone = suite({"--exact", "golden_caf\\xE9"});
    EXPECT_EQ(alone.status, 101) << alone.out << alone.err;
    EXPECT_NE(alone.out.find("1 failed;"), std::string::npos) << alone.out;
}

TEST_F(Cases, ACaseNamedAsAScenarioStopsTheRunWithTheClash) {
    // The suite already has a test golden_list_empty, so this file would give two tests one name.
    write_case("list_empty", "```console\n$ vornik list\n```\n");
    const SuiteRun run = suite({"--list"});
    EXPECT_EQ(run.status, 101);
    // The clash is found before anything is listed, so standard output stays empty even under
    // --list.
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("error: tests/cases/list_empty.case.md would be the test golden_list_empty, which "
                                    "is the scenario at tests/golden_vornik.cpp:"))
        << run.err;
}

TEST_F(Cases, EveryStepRunsUnderTheTimeoutAndTheHomeGoesWithTheCase) {
    // One sleep in the background and one in the foreground: stopping just the tool's own process
    // would leave the other running, with the tool's output still open.
    const std::string tool = fake_tool("sleep 30 &\nsleep 30");
    write_case("slow", "```console\n$ vornik list\n```\n");
    const auto started = std::chrono::steady_clock::now();
    const SuiteRun run = suite({"--exact", "golden_slow"}, {{"VORNIK_BINARY", tool}, {"GOLDEN_TOOL_TIMEOUT", "1"}});
    // The bound lies between the timeout of 1 s and the 30 s of the sleeps. Waiting for either
    // sleep to end would break it, while a slow machine has room.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(run.status, 101) << run.out;
    EXPECT_NE(run.out.find(") panicked at tests/cases/slow.case.md:2:1:\nfailed to run `vornik list`: Error { kind: "
                           "TimedOut, message: \"did not finish within 1 s\" }\n"),
              std::string::npos)
        << run.out;
    // TearDown: nothing is left in the temporary folder, the case's home included.
}

TEST_F(Cases, UnusedFilesInTheCasesFolderAreNamed) {
    write_case("fine", "```console\n$ vornik stop --all\n```\n");
    std::ofstream{cases_ / "notes.txt"} << "not a case\n";
    const SuiteRun run = suite({});
    EXPECT_EQ(run.status, 0) << run.out;
    // The whole of stderr is compared, so the case that was read must not be named. The status
    // above is 0: an unused file is reported without failing the run.
    EXPECT_EQ(run.err, "unused file in the cases folder: tests/cases/notes.txt (not NAME.case.md, so no test reads it)\n");
}

TEST_F(Cases, TheTranscriptShowsEachStepsRun) {
    write_case("shown", "```console\n$ vornik stop --all\n$ echo hi | vornik deliver nobody me\n? status 1\n? stderr\n"
                        "NO_PERCH:nobody\n```\n");
    // The case passes, so --show-output is needed for its transcript to be printed.
    const SuiteRun run = suite({"--exact", "golden_shown", "--show-output"}, {{"GOLDEN_TRANSCRIPT", "1"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("vornik\" \"stop\" \"--all\"\n"), std::string::npos) << "plain words run the tool directly" << run.out;
    EXPECT_NE(run.out.find("\"-c\" \"echo hi | "), std::string::npos) << "a pipeline runs through bash" << run.out;
    EXPECT_NE(run.out.find("deliver nobody me"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("NO_PERCH:nobody"), std::string::npos) << run.out;
}

TEST_F(Cases, AFailingCaseKeepsItsTranscriptAtItsPlace) {
    write_case("kept", "```console\n$ vornik stop --all\n$ vornik list\n```\n");
    const fs::path outputs = scratch_ / "outputs";
    fs::create_directories(outputs);
    const SuiteRun run = suite({"--exact", "golden_kept"}, {{"TEST_UNDECLARED_OUTPUTS_DIR", outputs.string()}});
    EXPECT_EQ(run.status, 101) << run.out;
    const std::string kept = unit::read_text(outputs / "golden_kept.transcript.txt");
    // The step before the failing one is in the kept file too, so the transcript shows how the
    // case got there.
    EXPECT_NE(kept.find("\"stop\" \"--all\""), std::string::npos) << kept;
    EXPECT_NE(kept.find("\nthread 'golden_kept' panicked at tests/cases/kept.case.md:3:1:\nstdout of `vornik list` does "
                        "not match tests/cases/kept.case.md:3"),
              std::string::npos)
        << kept;
}

// A step that fails on its status alone shows what it printed, which says why: both streams as the
// transcript shows them, escaped, and bounded as a diff is (the rest counted) or as the output
// limit kept them.
TEST_F(Cases, AStatusThatDiffersShowsTheStepsOutput) {
    // One fake tool and what the failure must show for it: the shell text of the tool, extra
    // environment for the run, the exit status and the expected listing of both streams.
    struct Row {
        const char* tool;
        Env env;
        int status;
        std::string shown;
    };
    // Sized to meet the bound exactly. "abc" and its line break are 4 bytes, and 65532 more make
    // 65536, or 64 KiB. What follows, a line break and "more" with its own, is the 6 bytes
    // reported as left out of 65542.
    const std::string long_line(64 * 1024 - 4, 'x');
    // The third row is cut by the output limit instead: 1000 lines of 5 bytes are 5000, of which
    // 12 are kept, two whole lines and "li", leaving 4988.
    const Row rows[] = {
        {"echo listed\nprintf 'no such id\\033[2J' >&2\nexit 3", {}, 3,
         "  stdout: 7 bytes\n  | listed\n  stderr: 14 bytes\n  | no such id\\u{1b}[2J\n  (no line break at the end)"},
        {"exit 1", {}, 1, "  stdout: empty\n  stderr: empty"},
        {"yes line | head -n 1000\nexit 1", {{"GOLDEN_OUTPUT_LIMIT", "12"}}, 1,
         "  stdout: 5000 bytes, only the first 12 kept\n  | line\n  | line\n  | li\n  [4988 bytes left out]\n"
         "  stderr: empty"},
        {"printf 'abc\\n%s\\nmore\\n' \"$(printf '%65532s' '' | tr ' ' x)\" >&2\nexit 1", {}, 1,
         "  stdout: empty\n  stderr: 65542 bytes\n  | abc\n  | " + long_line + "\n  [6 bytes left out]"},
    };
    // The step names no status, so 0 is expected. It expects no stdout either, yet the rows that
    // print some are reported for their status, not with a diff.
    write_case("status", "```console\n$ vornik list\n```\n");
    for (const Row& row : rows) {
        // The rows are const and each needs its own tool, so the environment is copied before
        // VORNIK_BINARY is added.
        Env env = row.env;
        env.emplace_back("VORNIK_BINARY", fake_tool(row.tool));
        const SuiteRun run = suite({"--exact", "golden_status"}, env);
        EXPECT_EQ(run.status, 101) << run.out;
        EXPECT_EQ(unit::failure_text(run.out, "golden_status"),
                  "exit status of `vornik list`: " + std::to_string(row.status) +
                      ", expected 0 (tests/cases/status.case.md:2)\n" + row.shown)
            << row.tool;
    }
}

TEST_F(Cases, BlessingRefusesOutputThatLeftoversHeldOpen) {
    // The tool itself ends at once, but the background sleep inherits its output and keeps it
    // open, so the end of the stream does not mark the end of what the tool wrote.
    const std::string tool = fake_tool("echo IDENTITY\nsleep 30 &");
    const std::string text = "```console\n$ vornik list\n```\n";
    const fs::path file = write_case("held", text);
    const SuiteRun run = suite({"--exact", "golden_held"}, {{"VORNIK_BINARY", tool}, {"GOLDEN_BLESS", "1"}});
    EXPECT_EQ(run.status, 101) << run.out;
    EXPECT_EQ(unit::failure_text(run.out, "golden_held"),
              "stdout of `vornik list` (tests/cases/held.case.md:2) was not blessed: processes the run left behind "
              "held its output open until they were stopped, so it holds whatever they wrote by then");
    // A refused blessing must leave the file byte for byte, although the tool did print a line
    // that the file lacks.
    EXPECT_EQ(unit::read_text(file), text);
}

TEST_F(Cases, BlessingRefusesACutOutputAndLeavesTheFile) {
    // Writes 1000 lines of 5 bytes, 5000 in all, far over the limit of 100 set below. Blessing the
    // part that was kept would record a truncated output as the expected one.
    const std::string tool = fake_tool("yes line | head -n 1000");
    const std::string text = "```console\n$ vornik list\n```\n";
    const fs::path file = write_case("flood", text);
    const SuiteRun run = suite({"--exact", "golden_flood"},
                               {{"VORNIK_BINARY", tool}, {"GOLDEN_OUTPUT_LIMIT", "100"}, {"GOLDEN_BLESS", "1"}});
    EXPECT_EQ(run.status, 101) << run.out;
    EXPECT_EQ(unit::failure_text(run.out, "golden_flood"),
              "stdout of `vornik list` (tests/cases/flood.case.md:2) was not blessed: stdout was cut at the output "
              "limit of 100 bytes (GOLDEN_OUTPUT_LIMIT); the run wrote 5000");
    EXPECT_EQ(unit::read_text(file), text);
}

}  // namespace
