// The registry is generated from the scenario functions when the build is configured: a scratch
// copy of the project given one more scenario function builds, lists and runs it, and a source
// the generator cannot read stops the configuration with the file, the line and what to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

// The maintainer's path: a copy of what the suite's build needs, one function added to the
// suite's source and nothing else edited, then configured and built as a user would.
TEST(NewScenario, OneFunctionAddedToTheSourceIsListedRunAndRegisteredWithCTest) {
    const unit::ScratchDir scratch{"golden-new-scenario-"};
    const fs::path root = scratch.path();
    const fs::path project{SOURCE_ROOT};
    for (const char* part : {"CMakeLists.txt", "cmake", "runner", "tools/vornik", "tests/golden"}) {
        fs::create_directories((root / part).parent_path());
        fs::copy(project / part, root / part, fs::copy_options::recursive);
    }
    for (const fs::directory_entry& file : fs::directory_iterator{project / "tests"}) {
        if (file.is_regular_file()) fs::copy(file.path(), root / "tests" / file.path().filename());
    }
    const fs::path source = root / "tests" / "golden_vornik.cpp";
    std::string text = contents(source);
    const std::size_t before = text.find("\nvoid golden_setup() {");
    ASSERT_NE(before, std::string::npos);
    text.insert(before + 1,
                "void golden_list_again() {\n"
                "    const Scenario scenario{\"list_again\"};\n"
                "    const RunOutcome outcome = scenario.run_tool({\"list\"}, \"failed to run vornik.sh list\");\n"
                "    scenario.check_exit_code(outcome);\n"
                "}\n\n");
    write(source, text);

    // No optimisation and no debug information: the test is about what gets built, not how.
    const fs::path build = root / "build";
    const unit::SuiteRun configured = configure(root, build,
                                                {"-DCMAKE_CXX_COMPILER=" CXX_COMPILER_PATH, "-DCMAKE_BUILD_TYPE=None",
                                                 "-DGOLDEN_BUILD_TESTS=OFF", "-DGOLDEN_BUILD_BENCH=OFF"});
    ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    const unit::SuiteRun built =
        unit::run_program(CMAKE_PATH, {"--build", build.string(), "--target", "golden_vornik", "--parallel", "2"}, {});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    const fs::path suite = build / "tests" / "golden_vornik";

    // This project's own list with the new test in its place by name, one more in the count.
    std::vector<std::string> expected = lines_of(unit::run_suite({"--list"}).out);
    ASSERT_GE(expected.size(), 3u);
    const std::size_t count = expected.size() - 2;
    EXPECT_EQ(expected.back(), std::to_string(count) + " tests, 0 benchmarks");
    expected.resize(count);
    expected.push_back("golden_list_again: test");
    std::sort(expected.begin(), expected.end());
    expected.push_back("");
    expected.push_back(std::to_string(count + 1) + " tests, 0 benchmarks");
    const unit::SuiteRun listed = unit::run_program(suite, {"--list"}, {});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(lines_of(listed.out), expected) << listed.out;

    const unit::SuiteRun registered = unit::run_program(CTEST_PATH, {"--test-dir", build.string(), "-N"}, {});
    EXPECT_NE(registered.out.find(" golden_list_again\n"), std::string::npos) << registered.out;
    EXPECT_NE(registered.out.find("Total Tests: " + std::to_string(count + 1) + "\n"), std::string::npos)
        << registered.out;

    // Built before its golden files exist; its run names the one that is missing.
    const unit::SuiteRun without_golden = unit::run_program(suite, {"--exact", "golden_list_again"}, {});
    EXPECT_EQ(without_golden.status, 101) << without_golden.out;
    EXPECT_EQ(unit::failure_text(without_golden.out, "golden_list_again"),
              "Failed to read " + (root / "tests/golden/vornik/list_again.exitcode").string() +
                  ": No such file or directory (os error 2)")
        << without_golden.out;

    write(root / "tests/golden/vornik/list_again.exitcode", "0\n");
    const unit::SuiteRun with_golden = unit::run_program(suite, {"--exact", "golden_list_again"}, {});
    EXPECT_EQ(with_golden.status, 0) << with_golden.out;
    EXPECT_NE(with_golden.out.find("test golden_list_again ... ok\n"), std::string::npos) << with_golden.out;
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
        "}\n"
        "\n"
        "  void  golden_a_2 ( ) {}\n"
        "void golden_A() {}\n"
        "int golden_helper();  // not a scenario: no test\n"
        "}  // namespace\n");
    ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    EXPECT_NE(configured.out.find("names: golden_A;golden_a_2;golden_b\n"), std::string::npos) << configured.out;
    const std::string header =
        "// Generated from scenarios.cpp when the build is configured (cmake/golden_registry.cmake).\n";
    EXPECT_EQ(contents(root_ / "build/generated/registry_positions.inc"),
              header +
                  "inline constexpr std::array<NamePosition, 3> test_positions{{\n"
                  "    {\"golden_A\", 6, 6, 14},\n"
                  "    {\"golden_a_2\", 5, 9, 19},\n"
                  "    {\"golden_b\", 2, 6, 14},\n"
                  "}};\n");
    EXPECT_EQ(contents(root_ / "build/generated/registry_rows.inc"),
              header +
                  "constexpr std::array<runner::TestEntry, 3> test_registry{{\n"
                  "    registry_row(test_positions[0], run_body<golden_A>),\n"
                  "    registry_row(test_positions[1], run_body<golden_a_2>),\n"
                  "    registry_row(test_positions[2], run_body<golden_b>),\n"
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
