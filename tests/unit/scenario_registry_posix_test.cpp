// The registry is generated from the scenario functions when the build is configured: a scratch
// copy of the project given one more scenario function builds, lists, blesses and runs it, and
// the project's tests that could see it still pass there; a source the generator cannot read
// stops the configuration with the file, the line and what to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "unit/report_tool_check.hpp"
#include "unit/scratch_dir.hpp"
#include "unit/suite_run.hpp"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

void write(const fs::path& path, const std::string& text) { std::ofstream{path, std::ios::binary} << text; }

// Both streams with each run of blanks and line breaks made one blank: CMake wraps its messages.
std::string one_line(const unit::SuiteRun& run) {
    return std::regex_replace(run.out + run.err, std::regex{"\\s+"}, " ");
}

unit::SuiteRun configure(const fs::path& source, const fs::path& build, std::vector<std::string> options = {}) {
    std::vector<std::string> args{"-S", source.string(), "-B", build.string(), "-G", CMAKE_GENERATOR_NAME};
    args.insert(args.end(), options.begin(), options.end());
    return unit::run_program(CMAKE_PATH, args, {});
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in{text};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The test programs of this platform that can see the suite's scenarios (they run the suite or
// read its registry), except those that build scratch projects of their own: the tests a new
// scenario could break.
std::vector<std::string> tests_that_see_the_scenarios(const fs::path& unit_dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& file : fs::directory_iterator{unit_dir}) {
        const std::string name = file.path().filename().string();
        if (!name.ends_with("_test.cpp") || name.ends_with("_windows_test.cpp")) continue;
        const std::string text = contents(file.path());
        if (text.find("#include \"unit/suite_run.hpp\"") == std::string::npos &&
            text.find("#include \"scenario/registry.hpp\"") == std::string::npos) {
            continue;
        }
        const std::string test = file.path().stem().string();
        if (test == "scenario_registry_posix_test" || test == "tool_placement_e2e_posix_test") continue;
        names.push_back(test);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A copy of the project's sources under `root`, as a maintainer's checkout holds them, with the
// stand-in's golden files.
void copy_project(const fs::path& root) {
    const fs::path project{SOURCE_ROOT};
    for (const char* part : {"CMakeLists.txt", "cmake", "runner", "platform", "base", "tools", "tests"}) {
        fs::create_directories((root / part).parent_path());
        fs::copy(project / part, root / part, fs::copy_options::recursive);
    }
    // The stand-in's golden files and case files in place of the checkout's, which may have been
    // blessed for another tool: the copy's suite runs the stand-in.
    const fs::path golden_dir = root / "tests/golden/vornik";
    fs::remove_all(golden_dir);
    fs::copy(STAND_IN_GOLDEN_DIR, golden_dir);
    const fs::path cases_dir = root / "tests/cases";
    fs::remove_all(cases_dir);
    fs::copy(STAND_IN_CASES_DIR, cases_dir);
}

// The tests of the case files under `root`, as the suite names them.
std::vector<std::string> case_tests(const fs::path& root) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator{root / "tests/cases"}) {
        const std::string file = entry.path().filename().string();
        if (file.ends_with(".case.md")) names.push_back("golden_" + file.substr(0, file.size() - 8));
    }
    return names;
}

// The suite of the copy under `root`, configured and built as a user would. No optimisation and
// no debug information: the tests are about what gets built, not how. The runner and the
// suite's parts, which no scenario changes, are this build's: everything a scenario reaches
// (its source, the registry made from it, every test program that sees it) is built anew.
void build_suite(const fs::path& root, const fs::path& build) {
    const unit::SuiteRun configured = configure(root, build,
                                                {"-DCMAKE_CXX_COMPILER=" CXX_COMPILER_PATH, "-DCMAKE_BUILD_TYPE=None",
                                                 "-DGOLDEN_BUILD_TESTS=ON", "-DGOLDEN_BUILD_BENCH=OFF",
                                                 "-DGOLDEN_PREBUILT_RUNNER=" PREBUILT_RUNNER,
                                                 "-DGOLDEN_PREBUILT_SUITE_PARTS=" PREBUILT_SUITE_PARTS});
    ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    const unit::SuiteRun built =
        unit::run_program(CMAKE_PATH, {"--build", build.string(), "--target", "golden_vornik", "--parallel", "2"}, {});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
}

// A scenario name that the copied source and its golden files do not use yet, so that the
// scenario this test adds never meets one that a maintainer added (CONTRIBUTING's example, say).
std::string unused_scenario_name(const std::string& source, const fs::path& golden_dir) {
    for (int n = 0;; ++n) {
        std::string name = "scratch_list_after_setup";
        if (n != 0) name.append("_").append(std::to_string(n));
        if (source.find("golden_" + name) == std::string::npos && !fs::exists(golden_dir / (name + ".exitcode")) &&
            !fs::exists(golden_dir / (name + ".stdout"))) {
            return name;
        }
    }
}

// The maintainer's path: a copy of the project, one function added to the suite's source and
// nothing else edited, configured and built as a user would; its golden files made by blessing;
// then the project's own tests that could depend on the scenario set, run on that tree.
TEST(NewScenario, OneFunctionAndItsBlessedGoldenFilesBreakNothing) {
    const unit::ScratchDir scratch{"golden-new-scenario-"};
    const fs::path root = scratch.path();
    copy_project(root);
    const fs::path golden_dir = root / "tests/golden/vornik";
    const fs::path source = root / "tests" / "golden_vornik.cpp";
    std::string text = contents(source);
    const std::size_t before = text.find("\nvoid golden_setup() {");
    ASSERT_NE(before, std::string::npos);
    const std::string name = unused_scenario_name(text, golden_dir);
    const std::string test = "golden_" + name;
    text.insert(before + 1,
                "void " + test + "() {\n"
                "    const Scenario scenario;\n"
                "    scenario.run_tool({\"setup\", \"alice\"}, \"failed to run vornik.sh setup alice\");\n"
                "    const RunOutcome outcome = scenario.run_tool({\"list\"}, \"failed to run vornik.sh list\");\n"
                "    scenario.check_exit_code(outcome);\n"
                "    scenario.check_stdout(outcome);\n"
                "}\n\n"
                // A whole output where the stand-in prints nothing: blessed as an empty file.
                "void " + test + "_whole() {\n"
                "    const Scenario scenario;\n"
                "    const RunOutcome outcome = scenario.run_tool({\"stop\", \"--all\"}, \"failed to run vornik.sh stop\");\n"
                "    scenario.check_exit_code(outcome);\n"
                "    scenario.check_stdout_matches(outcome);\n"
                "}\n\n");
    write(source, text);

    const fs::path build = root / "build";
    ASSERT_NO_FATAL_FAILURE(build_suite(root, build));
    const fs::path suite = build / "tests" / "golden_vornik";

    // This project's own list with the new test in its place by name, one more in the count, and
    // the checkout's case files (the stand-in's suite has none).
    std::vector<std::string> expected = lines_of(unit::run_suite({"--list"}).out);
    ASSERT_GE(expected.size(), 3u);
    const std::vector<std::string> cases = case_tests(root);
    EXPECT_GE(cases.size(), 4u) << "the examples";
    const std::size_t count = expected.size() - 2 + cases.size();
    EXPECT_EQ(expected.back(), std::to_string(count - cases.size()) + " tests, 0 benchmarks");
    expected.resize(count - cases.size());
    expected.push_back(test + ": test");
    expected.push_back(test + "_whole: test");
    for (const std::string& case_test : cases) expected.push_back(case_test + ": test");
    std::sort(expected.begin(), expected.end());
    expected.push_back("");
    expected.push_back(std::to_string(count + 2) + " tests, 0 benchmarks");
    const unit::SuiteRun listed = unit::run_program(suite, {"--list"}, {});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(lines_of(listed.out), expected) << listed.out;

    const unit::SuiteRun registered =
        unit::run_program(CTEST_PATH, {"--test-dir", build.string(), "-N", "-R", "^golden_", "-E", "_NOT_BUILT$"}, {});
    EXPECT_NE(registered.out.find(" " + test + "\n"), std::string::npos) << registered.out;
    EXPECT_NE(registered.out.find("Total Tests: " + std::to_string(count + 2) + "\n"), std::string::npos)
        << registered.out;

    // Built before its golden files exist; its run names the one that is missing.
    const unit::SuiteRun without_golden = unit::run_program(suite, {"--exact", test}, {});
    EXPECT_EQ(without_golden.status, 101) << without_golden.out;
    EXPECT_EQ(unit::failure_text(without_golden.out, test),
              "Failed to read " + (golden_dir / (name + ".exitcode")).string() +
                  ": No such file or directory (os error 2)")
        << without_golden.out;

    // The recipe: bless the one new test, review what it wrote, run it.
    const unit::SuiteRun blessed = unit::run_program(suite, {test}, {{"GOLDEN_BLESS", "1"}});
    EXPECT_EQ(blessed.status, 0) << blessed.out;
    EXPECT_EQ(unit::without_tool_line(blessed.err), "golden files updated: 4\n");
    EXPECT_EQ(contents(golden_dir / (name + ".exitcode")), "0\n");
    EXPECT_EQ(contents(golden_dir / (name + ".stdout")), "IDENTITY\tSTATUS\nalice\tonline\n");
    EXPECT_TRUE(fs::exists(golden_dir / (name + "_whole.stdout")));
    EXPECT_EQ(contents(golden_dir / (name + "_whole.stdout")), "");
    const unit::SuiteRun with_golden = unit::run_program(suite, {}, {});
    EXPECT_EQ(with_golden.status, 0) << with_golden.out;
    EXPECT_NE(with_golden.out.find("test " + test + " ... ok\n"), std::string::npos) << with_golden.out;
    EXPECT_EQ(with_golden.err, "") << "no golden file is unused";

    // A case file added to the built suite's project root: the next run lists it, runs it and
    // blesses it, and CTest registers it, all without a rebuild.
    const fs::file_time_type built_at = fs::last_write_time(suite);
    const fs::path case_file = root / "tests/cases/scratch_case.case.md";
    fs::create_directories(case_file.parent_path());
    write(case_file, "# Added\n\n```console\n$ vornik setup alice\n$ vornik list\n```\n");
    EXPECT_NE(unit::run_program(suite, {"--list"}, {}).out.find("\ngolden_scratch_case: test\n"), std::string::npos);
    const unit::SuiteRun unblessed = unit::run_program(suite, {"--exact", "golden_scratch_case"}, {});
    EXPECT_EQ(unblessed.status, 101) << unblessed.out;
    EXPECT_NE(unblessed.out.find("panicked at tests/cases/scratch_case.case.md:4:1:\nstderr of `vornik setup alice` "
                                 "does not match tests/cases/scratch_case.case.md:4"),
              std::string::npos)
        << unblessed.out;
    const unit::SuiteRun case_blessed =
        unit::run_program(suite, {"--exact", "golden_scratch_case"}, {{"GOLDEN_BLESS", "1"}});
    EXPECT_EQ(case_blessed.status, 0) << case_blessed.out;
    EXPECT_EQ(unit::without_tool_line(case_blessed.err), "golden files updated: 0\ncase files updated: 1\n");
    EXPECT_EQ(contents(case_file), "# Added\n\n```console\n$ vornik setup alice\n? stderr\nREADY:alice\n"
                                   "$ vornik list\nIDENTITY\tSTATUS\nalice\tonline\n```\n");
    const unit::SuiteRun case_passes = unit::run_program(suite, {"--exact", "golden_scratch_case"}, {});
    EXPECT_EQ(case_passes.status, 0) << case_passes.out;
    const unit::SuiteRun case_registered =
        unit::run_program(CTEST_PATH, {"--test-dir", build.string(), "-N", "-R", "^golden_scratch_case$"}, {});
    EXPECT_NE(case_registered.out.find("Total Tests: 1\n"), std::string::npos) << case_registered.out;
    EXPECT_EQ(fs::last_write_time(suite), built_at) << "nothing was rebuilt";
    fs::remove(case_file);

    // tools/golden on that tree, with the suite's source touched so that its build has work to do
    // in any generator: the build's output on standard error, the report alone on standard output.
    fs::last_write_time(source, fs::file_time_type::clock::now());
    const unit::SuiteRun golden_script = unit::run_program(
        root / "tools/golden", {"-Z", "unstable-options", "--format", "junit"}, {{"TEST_BOOTSTRAP", "1"}});
    EXPECT_EQ(golden_script.status, 0) << golden_script.out << golden_script.err;
    EXPECT_TRUE(golden_script.out.starts_with("<?xml")) << golden_script.out;
    EXPECT_NE(golden_script.err.find("Building CXX object tests/CMakeFiles/golden_scenarios.dir/golden_vornik.cpp.o"),
              std::string::npos)
        << golden_script.err;
    if (report_test::tool_available("xmllint")) {
        EXPECT_TRUE(report_test::accepted_by("xmllint --noout", {golden_script.out})) << golden_script.out;
    }

    // The checkout's example cases blessed for another tool, as a user does: the project's tests
    // below run the build's stand-in copies of them, never these.
    bool edited = false;
    for (const fs::directory_entry& entry : fs::directory_iterator{root / "tests/cases"}) {
        const std::string example = contents(entry.path());
        const std::string other = std::regex_replace(example, std::regex{"(READY|SENT|STOPPED):"}, "$1 (another tool):");
        edited = edited || other != example;
        write(entry.path(), other);
    }
    if (edited) {
        EXPECT_EQ(unit::run_program(suite, {}, {}).status, 101) << "the checkout's cases fail against the stand-in";
    }

    // The project's tests that could see the new scenario, built and run on that tree.
    const std::vector<std::string> tests = tests_that_see_the_scenarios(root / "tests/unit");
    EXPECT_NE(std::find(tests.begin(), tests.end(), "blessing_e2e_posix_test"), tests.end());
    EXPECT_NE(std::find(tests.begin(), tests.end(), "stopping_e2e_posix_test"), tests.end());
    std::vector<std::string> build_args{"--build", build.string(), "--parallel", "2", "--target"};
    build_args.insert(build_args.end(), tests.begin(), tests.end());
    const unit::SuiteRun tests_built = unit::run_program(CMAKE_PATH, build_args, {});
    ASSERT_EQ(tests_built.status, 0) << tests_built.out << tests_built.err;
    // Those that CTest also runs whole with a user's settings exported (which every test program
    // removes first) run once, that way; the others on their own.
    const unit::SuiteRun exported = unit::run_program(
        CTEST_PATH, {"--test-dir", build.string(), "-R", "^user_settings_exported_", "-j2", "--output-on-failure"}, {});
    EXPECT_EQ(exported.status, 0) << exported.out << exported.err;
    EXPECT_NE(exported.out.find("100% tests passed"), std::string::npos) << exported.out;
    std::vector<std::string> programs;
    for (const std::string& program : tests) {
        if (exported.out.find(" user_settings_exported_" + program + " ") == std::string::npos) {
            programs.push_back(program);
        }
    }
    // Two at a time, as CTest would run them on two processors: they mostly wait on the suites
    // they start. The largest source first, so that the longest program does not start last.
    std::sort(programs.begin(), programs.end(), [&](const std::string& a, const std::string& b) {
        return fs::file_size(root / "tests/unit" / (a + ".cpp")) > fs::file_size(root / "tests/unit" / (b + ".cpp"));
    });
    std::vector<unit::SuiteRun> results(programs.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < programs.size(); i = next++) {
            results[i] = unit::run_program(build / "tests" / programs[i], {"--gtest_brief=1"}, {});
        }
    };
    {
        std::jthread other{work};
        work();
    }
    for (std::size_t i = 0; i < programs.size(); ++i) {
        EXPECT_EQ(results[i].status, 0) << programs[i] << "\n" << results[i].out << results[i].err;
    }

    // A build that fails: tools/golden ends with the build's status and writes nothing on
    // standard output.
    write(source, text + "\nnot C++\n");
    const unit::SuiteRun broken = unit::run_program(root / "tools/golden", {}, {});
    EXPECT_NE(broken.status, 0);
    EXPECT_NE(broken.status, 101);
    EXPECT_EQ(broken.out, "");
    EXPECT_NE(broken.err.find("golden_vornik.cpp"), std::string::npos) << broken.err;
}

// The recipe for a whole standard error: a scenario that checks the streams of a tool which
// prints its home's path, its own path and the time, blessed into placeholders, run again in
// another temporary folder, given a "[..]" by hand that a later blessing keeps.
TEST(NewScenario, AWholeStandardErrorWithAHomeAndATimeIsBlessedIntoPlaceholders) {
    const unit::ScratchDir scratch{"golden-whole-stderr-"};
    const fs::path root = scratch.path();
    copy_project(root);
    const fs::path source = root / "tests" / "golden_vornik.cpp";
    std::string text = contents(source);
    const std::size_t before = text.find("\nvoid golden_setup() {");
    ASSERT_NE(before, std::string::npos);
    text.insert(before + 1,
                "void golden_setup_whole_stderr() {\n"
                "    Scenario scenario;\n"
                "    scenario.add_placeholder(\"[TIME]\", \"[0-9]{2}:[0-9]{2}:[0-9]{2}\");\n"
                "    const RunOutcome outcome = scenario.run_tool({\"setup\", \"testid\"}, \"failed to run vornik.sh setup testid\");\n"
                "    scenario.check_exit_code(outcome);\n"
                "    scenario.check_stdout_matches(outcome);\n"
                "    scenario.check_stderr_matches(outcome);\n"
                "}\n\n");
    write(source, text);
    const fs::path build = root / "build";
    ASSERT_NO_FATAL_FAILURE(build_suite(root, build));
    const fs::path suite = build / "tests" / "golden_vornik";

    const fs::path tool = root / "fake-vornik";
    const auto write_tool = [&](const std::string& more_errors) {
        write(tool,
              "#!/bin/sh\n"
              "echo \"tool: $0\"\n"
              "echo \"created $HOME/.nqr/drelby/$2/ready at $(date +%H:%M:%S)\" >&2\n" +
                  more_errors +
                  "echo \"READY:$2\" >&2\n");
        fs::permissions(tool, fs::perms::owner_all);
    };
    write_tool("");
    const fs::path golden = root / "tests/golden/vornik";
    const std::string test = "golden_setup_whole_stderr";
    const auto run = [&](unit::Env env) {
        env.emplace_back("VORNIK_BINARY", tool.string());
        return unit::run_program(suite, {"--exact", test}, env);
    };

    const unit::SuiteRun blessed = run({{"GOLDEN_BLESS", "1"}});
    EXPECT_EQ(blessed.status, 0) << blessed.out;
    EXPECT_EQ(unit::without_tool_line(blessed.err), "golden files updated: 3\n");
    EXPECT_EQ(contents(golden / "setup_whole_stderr.exitcode"), "0\n");
    EXPECT_EQ(contents(golden / "setup_whole_stderr.stdout"), "tool: [TOOL]\n");
    EXPECT_EQ(contents(golden / "setup_whole_stderr.stderr"),
              "created [HOME]/.nqr/drelby/testid/ready at [TIME]\nREADY:testid\n");

    // Another home, in another temporary folder, at another time.
    const fs::path other_tmp = root / "other-tmp";
    fs::create_directories(other_tmp);
    const unit::SuiteRun again = run({{"TMPDIR", other_tmp.string()}});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("test " + test + " ... ok\n"), std::string::npos) << again.out;

    // The maintainer writes "[..]" by hand; then the tool says one thing more.
    write(golden / "setup_whole_stderr.stderr", "created [HOME]/.nqr/drelby/testid/ready at [..]\nREADY:testid\n");
    write_tool("echo \"warning: $2 is new here\" >&2\n");
    const unit::SuiteRun changed = run({});
    EXPECT_EQ(changed.status, 101) << changed.out;
    EXPECT_EQ(unit::failure_text(changed.out, test),
              "setup_whole_stderr stderr does not match tests/golden/vornik/setup_whole_stderr.stderr "
              "(- expected, + actual):\n"
              "@@ -1,2 +1,3 @@\n"
              " created [HOME]/.nqr/drelby/testid/ready at [..]\n"
              "+warning: testid is new here\n"
              " READY:testid")
        << changed.out;
    const unit::SuiteRun reblessed = run({{"GOLDEN_BLESS", "1"}});
    EXPECT_EQ(reblessed.status, 0) << reblessed.out;
    EXPECT_EQ(unit::without_tool_line(reblessed.err), "golden files updated: 1\n");
    EXPECT_EQ(contents(golden / "setup_whole_stderr.stderr"),
              "created [HOME]/.nqr/drelby/testid/ready at [..]\nwarning: testid is new here\nREADY:testid\n");
    EXPECT_EQ(run({}).status, 0);

    // A cut stream is no expectation: refused, and the files stay as they were.
    const unit::SuiteRun cut = run({{"GOLDEN_BLESS", "1"}, {"GOLDEN_OUTPUT_LIMIT", "8"}});
    EXPECT_EQ(cut.status, 101) << cut.out;
    EXPECT_EQ(unit::failure_text(cut.out, test),
              "tests/golden/vornik/setup_whole_stderr.stdout was not blessed: stdout was cut at the output limit "
              "of 8 bytes (GOLDEN_OUTPUT_LIMIT); the run wrote " +
                  std::to_string(std::string{"tool: \n"}.size() + tool.string().size()))
        << cut.out;
    EXPECT_EQ(unit::without_tool_line(cut.err), "golden files updated: 0\n");
    EXPECT_EQ(contents(golden / "setup_whole_stderr.stdout"), "tool: [TOOL]\n");
}

// A project of its own around the generator, which configures in a moment: no compiler.
class ScenarioRegistry : public testing::Test {
protected:
    void SetUp() override {
        write(root_ / "CMakeLists.txt",
              "cmake_minimum_required(VERSION 3.20)\nproject(registry LANGUAGES NONE)\n"
              "include(\"" SOURCE_ROOT "/cmake/golden_registry.cmake\")\n"
              "golden_registry(\"${CMAKE_SOURCE_DIR}/scenarios.cpp\" \"${CMAKE_BINARY_DIR}/generated\" names)\n"
              "message(STATUS \"names: ${names}\")\n");
    }

    unit::SuiteRun configure_with(const std::string& source) {
        write(root_ / "scenarios.cpp", source);
        return configure(root_, root_ / "build");
    }

    unit::ScratchDir scratch_{"golden-registry-"};
    const fs::path root_ = scratch_.path();
};

TEST_F(ScenarioRegistry, RowsInByteWiseNameOrderWithWhereEachNameStands) {
    const unit::SuiteRun configured = configure_with(
        "namespace {\n"
        "void golden_b() {\n"
        "    scenario.check_stdout(outcome);\n"
        "    scenario.check_exit_code (outcome);\n"
        "}\n"
        "\n"
        "  void  golden_a_2 ( ) { scenario.check_stderr_matches(outcome); }\n"
        "void golden_c() {\n"
        "    scenario.check_stdout_matches(outcome);\n"
        "    scenario.check_stderr_matches(outcome);\n"
        "}\n"
        "void golden_A() { check_exit_code(outcome); }\n"
        "int golden_helper();  // not a scenario: no test\n"
        "void helper() {\n"
        "    check_stdout(outcome);\n"
        "    check_stderr_matches(outcome);\n"
        "}\n"
        "}  // namespace\n");
    ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    EXPECT_NE(configured.out.find("names: golden_A;golden_a_2;golden_b;golden_c\n"), std::string::npos)
        << configured.out;
    const std::string header =
        "// Generated from scenarios.cpp when the build is configured (cmake/golden_registry.cmake).\n";
    EXPECT_EQ(contents(root_ / "build/generated/registry_positions.inc"),
              header +
                  "inline constexpr std::array<NamePosition, 4> test_positions{{\n"
                  "    {\"golden_A\", 12, 6, 14},\n"
                  "    {\"golden_a_2\", 7, 9, 19},\n"
                  "    {\"golden_b\", 2, 6, 14},\n"
                  "    {\"golden_c\", 8, 6, 14},\n"
                  "}};\n");
    EXPECT_EQ(contents(root_ / "build/generated/registry_rows.inc"),
              header +
                  "constexpr std::array<runner::TestEntry, 4> test_registry{{\n"
                  "    registry_row(test_positions[0], run_body<golden_A>),\n"
                  "    registry_row(test_positions[1], run_body<golden_a_2>),\n"
                  "    registry_row(test_positions[2], run_body<golden_b>),\n"
                  "    registry_row(test_positions[3], run_body<golden_c>),\n"
                  "}};\n");
    // What each body reads, up to its closing brace at the start of a line: not what follows.
    EXPECT_EQ(contents(root_ / "build/generated/registry_golden_files.inc"),
              header +
                  "inline constexpr std::array<ScenarioGoldenFiles, 4> scenario_golden_files{{\n"
                  "    {\"A\", true, false, false},\n"
                  "    {\"a_2\", false, false, true},\n"
                  "    {\"b\", true, true, false},\n"
                  "    {\"c\", false, true, true},\n"
                  "}};\n");
}

TEST_F(ScenarioRegistry, ASourceItCannotReadStopsTheConfigurationNamingFileLineAndRemedy) {
    const std::string file = (root_ / "scenarios.cpp").string();
    const std::string unreadable =
        "looks like a scenario, but the build reads a scenario only as `void golden_NAME() {` on one line, NAME "
        "made of letters, digits and underscores, taking no arguments, with its opening brace on that line. Write "
        "it in that form, or give a function that is no scenario a name that does not start with golden_.";
    struct Case {
        std::string source;
        std::string message;
    };
    const Case cases[] = {
        {"void golden_a() {}\nvoid golden_b() {}\n\nvoid golden_a() {\n}\n",
         file + ":4: the scenario golden_a is defined twice, first on line 1. Give one of them another name (and "
                "its golden files the same new name)."},
        {"void golden_a() {}\nvoid golden_b(int times) {}\n", file + ":2: `void golden_b(int times) {}` " + unreadable},
        {"void golden_a()\n{\n}\n", file + ":1: `void golden_a()` " + unreadable},
        {"\n\nstatic void golden_a() {}\n", file + ":3: `static void golden_a() {}` " + unreadable},
        {"void golden_a();\nvoid golden_a() {}\n", file + ":1: `void golden_a();` " + unreadable},
        {"void golden_() {}\n", file + ":1: `void golden_() {}` " + unreadable},
        {"void golden_a-b() {}\n", file + ":1: `void golden_a-b() {}` " + unreadable},
        {"void golden_a() {\n    scenario.check_stdout_matches(outcome);\n    scenario.check_stdout(outcome);\n}\n",
         file + ":3: the scenario golden_a checks its standard output both with check_stdout (line 3) and with "
                "check_stdout_matches (line 2); both read a.stdout. Keep one of them."},
        {"int main() {}\n",
         file + ": no scenario found. Each scenario is one definition `void golden_NAME() {` on one line, NAME "
                "made of letters, digits and underscores."},
    };
    for (const Case& c : cases) {
        const unit::SuiteRun configured = configure_with(c.source);
        EXPECT_NE(configured.status, 0) << c.source;
        EXPECT_NE(one_line(configured).find(c.message), std::string::npos)
            << c.source << "\n" << one_line(configured);
    }
}

}  // namespace
