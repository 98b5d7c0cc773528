// The step that puts a tool at target/debug/vornik, run by CMake on a scratch project of its
// own (a trivial stand-in, the project's placement module): the stand-in when the place is
// free, a link to the tool that -DVORNIK_TOOL names, never over a file the build did not put
// there, and never over a tool that another build directory chose.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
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

class ToolPlacement : public testing::Test {
protected:
    void SetUp() override {
        std::ofstream{root_ / "CMakeLists.txt"}
            << "cmake_minimum_required(VERSION 3.20)\nproject(placement LANGUAGES CXX)\n"
            << "include(\"" << SOURCE_ROOT << "/cmake/tool_placement.cmake\")\n"
            << "add_executable(vornik stand_in.cpp)\ngolden_place_tool(vornik)\n"
            << "enable_testing()\nadd_test(NAME tool COMMAND sh -c \"printf 'tool<%s>' \\\"$VORNIK_BINARY\\\"\")\n"
            << "golden_tests_run_chosen_tool(tool)\n";
        std::ofstream{root_ / "stand_in.cpp"} << "int main() { return 0; }\n";
        std::ofstream{tool_} << "#!/bin/sh\necho the real tool\n";
        fs::permissions(tool_, fs::perms::owner_all);
    }

    // Configures the scratch project in the build directory `dir` with `options`, builds it;
    // the build's output, with each run of blanks and line breaks made one blank (CMake wraps
    // its warnings).
    std::string build(const std::vector<std::string>& options, const std::string& dir = "build") {
        const std::string build_dir = (root_ / dir).string();
        std::vector<std::string> args{"-S", root_.string(), "-B", build_dir, "-G", CMAKE_GENERATOR_NAME,
                                      "-DCMAKE_CXX_COMPILER=" CXX_COMPILER_PATH};
        args.insert(args.end(), options.begin(), options.end());
        const unit::SuiteRun configured = unit::run_program(CMAKE_PATH, args, {});
        EXPECT_EQ(configured.status, 0) << configured.out << configured.err;
        const unit::SuiteRun built = unit::run_program(CMAKE_PATH, {"--build", build_dir}, {});
        EXPECT_EQ(built.status, 0) << built.out << built.err;
        return std::regex_replace(built.out + built.err, std::regex{"\\s+"}, " ");
    }

    unit::ScratchDir scratch_{"golden-placement-"};
    const fs::path root_ = scratch_.path();
    const fs::path placed_ = root_ / "target" / "debug" / "vornik";
    const fs::path stand_in_ = root_ / "build" / "vornik";
    const fs::path tool_ = root_ / "the tool";
};

TEST_F(ToolPlacement, StandInThenTheChosenToolThenTheStandInAgain) {
    build({});
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(placed_)));
    EXPECT_EQ(contents(placed_), contents(stand_in_));
    EXPECT_NE(fs::status(placed_).permissions() & fs::perms::owner_exec, fs::perms::none);

    build({"-DVORNIK_TOOL=" + tool_.string()});
    ASSERT_TRUE(fs::is_symlink(placed_));
    EXPECT_EQ(fs::read_symlink(placed_), tool_);
    // The stand-in is still built where the project's own tests run it.
    EXPECT_TRUE(fs::exists(stand_in_));

    // The link was the build's own, so it makes way for the stand-in again.
    build({"-DVORNIK_TOOL="});
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(placed_)));
    EXPECT_EQ(contents(placed_), contents(stand_in_));
}

TEST_F(ToolPlacement, ACopyOfTheChosenToolFollowsItAndStaysTheBuildsOwn) {
    const std::vector<std::string> copying{"-DGOLDEN_TOOL_PLACEMENT=copy", "-DVORNIK_TOOL=" + tool_.string()};
    build(copying);
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(placed_)));
    EXPECT_EQ(contents(placed_), contents(tool_));
    EXPECT_NE(fs::status(placed_).permissions() & fs::perms::owner_exec, fs::perms::none);

    // A new build of the tool reaches the copy: the old copy was the build's own.
    std::ofstream{tool_} << "#!/bin/sh\necho the real tool, rebuilt\n";
    build(copying);
    EXPECT_EQ(contents(placed_), contents(tool_));
}

TEST_F(ToolPlacement, ABuildWithoutAChoiceLeavesTheToolThatAnotherBuildChose) {
    const std::string chooser = (root_ / "chooser").string();
    const std::string left = "is " + tool_.string() + ", the tool that the build in " + chooser +
                             " chose with -DVORNIK_TOOL, so this build leaves it there";
    const std::string way_back = "configure that build with -DVORNIK_TOOL= (empty) and build it again, or delete " +
                                 placed_.string();
    for (const std::string mode : {"link", "copy"}) {
        SCOPED_TRACE(mode);
        fs::remove_all(root_ / "target");
        const std::string mode_option = "-DGOLDEN_TOOL_PLACEMENT=" + mode;
        build({mode_option, "-DVORNIK_TOOL=" + tool_.string()}, "chooser");
        EXPECT_EQ(fs::is_symlink(placed_), mode == "link");

        // Another build directory of the same checkout, without a choice of its own: the chosen
        // tool stays, still runs, and the build says whose it is and how to give the place back.
        const std::string output = build({mode_option, "-DVORNIK_TOOL="}, "other");
        EXPECT_NE(output.find(left), std::string::npos) << output;
        EXPECT_NE(output.find(way_back), std::string::npos) << output;
        EXPECT_TRUE(contents(placed_) == contents(tool_)) << "the chosen tool was replaced";
        EXPECT_EQ(unit::run_program(placed_, {}, {}).out, "the real tool\n");

        // The build that chose it gives it back; then the other build's stand-in takes the
        // place without a word, as one stand-in follows another.
        build({mode_option, "-DVORNIK_TOOL="}, "chooser");
        EXPECT_TRUE(contents(placed_) == contents(root_ / "chooser" / "vornik")) << "not given back";
        const std::string quiet = build({mode_option}, "other");
        EXPECT_EQ(quiet.find("Warning"), std::string::npos) << quiet;
        EXPECT_TRUE(contents(placed_) == contents(root_ / "other" / "vornik"));
    }
}

// A checkout that must not be written: nothing is placed, nothing found there is touched, and
// the golden tests under CTest run the build's choice through VORNIK_BINARY.
TEST_F(ToolPlacement, NonePlacesNothingAndTheGoldenTestsRunTheChosenToolThroughVornikBinary) {
    // What the scratch project's one test printed of its VORNIK_BINARY (the command's own text,
    // which ctest shows too, holds a '%').
    const auto tool_given = [&](const std::string& dir) {
        const unit::SuiteRun tested =
            unit::run_program(CTEST_PATH, {"--test-dir", (root_ / dir).string(), "-V"}, {{"VORNIK_BINARY", ""}});
        EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
        std::smatch found;
        return std::regex_search(tested.out, found, std::regex{"tool<([^%>]*)>"}) ? found[1].str() : "";
    };
    build({"-DGOLDEN_TOOL_PLACEMENT=none"});
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "target")));
    EXPECT_EQ(tool_given("build"), stand_in_.string());
    build({"-DGOLDEN_TOOL_PLACEMENT=none", "-DVORNIK_TOOL=" + tool_.string()});
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "target")));
    EXPECT_EQ(tool_given("build"), tool_.string());

    // What an earlier build placed stays as it was, stamp and all.
    build({"-DGOLDEN_TOOL_PLACEMENT=link", "-DVORNIK_TOOL="}, "other");
    const fs::path stamp = placed_.parent_path() / ".vornik.placed";
    const std::string stamped = contents(stamp);
    build({"-DGOLDEN_TOOL_PLACEMENT=none", "-DVORNIK_TOOL=" + tool_.string()});
    EXPECT_EQ(contents(placed_), contents(root_ / "other" / "vornik"));
    EXPECT_EQ(contents(stamp), stamped);

    // Placing links and copies by default, so the golden tests find the tool where it stands.
    build({"-DGOLDEN_TOOL_PLACEMENT=link", "-DVORNIK_TOOL="}, "other");
    EXPECT_EQ(tool_given("other"), "");
}

TEST_F(ToolPlacement, AFileTheBuildDidNotPutThereIsLeftWithAWarning) {
    fs::create_directories(placed_.parent_path());
    const std::string foreign = "#!/bin/sh\necho copied here by hand\n";
    std::ofstream{placed_} << foreign;
    const std::string warning = "was not put there by this project's build, so it is left as it is";
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-DVORNIK_TOOL=" + tool_.string()}}) {
        const std::string output = build(options);
        EXPECT_NE(output.find(warning), std::string::npos) << output;
        EXPECT_FALSE(fs::is_symlink(placed_));
        EXPECT_EQ(contents(placed_), foreign);
    }

    // A stand-in the build placed and that was then replaced by hand is foreign too.
    fs::remove(placed_);
    build({"-DVORNIK_TOOL="});
    ASSERT_EQ(contents(placed_), contents(stand_in_));
    fs::remove(placed_);
    std::ofstream{placed_} << foreign;
    EXPECT_NE(build({}).find(warning), std::string::npos);
    EXPECT_EQ(contents(placed_), foreign);
}

// CMake reads "[", "]" and ";" in a path as list syntax; the project's configure says so in one
// line before anything else can fail on it (a ";" breaks project()'s compiler checks).
TEST(ProjectConfigure, AFolderWhosePathHoldsListSyntaxStopsWithOneLine) {
    const unit::ScratchDir scratch{"golden-configure-"};
    for (const char* name : {"a;b", "a[b", "a]b"}) {
        const std::string build_dir = (scratch.path() / name).string();
        const unit::SuiteRun configured =
            unit::run_program(CMAKE_PATH, {"-S", SOURCE_ROOT, "-B", build_dir, "-G", CMAKE_GENERATOR_NAME}, {});
        const std::string output = std::regex_replace(configured.out + configured.err, std::regex{"\\s+"}, " ");
        EXPECT_NE(configured.status, 0) << name;
        EXPECT_NE(output.find("golden_vornik cannot be configured in a folder whose path holds [, ] or ; (" + build_dir +
                              "): CMake splits such paths in its lists."),
                  std::string::npos)
            << name << ": " << output;
        EXPECT_EQ(output.find("compiler identification"), std::string::npos) << name << ": " << output;
    }
}

}  // namespace
