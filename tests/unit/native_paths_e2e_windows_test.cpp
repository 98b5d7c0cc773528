// Paths on Windows stay native from the system to the system: a home whose name holds an
// unpaired surrogate reaches the tool unchanged, is shown escaped, and where the file system
// cannot hold it, every test fails with the path error instead of a conversion exception.
// The suite's source reads with backslashes in the listing and in every failure. This program
// is also the fake tool that reports what it was given (started again with NATIVE_TEST_ROLE).
#include "platform/windows_h.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.hpp"
#include "scenario/suite_scope.hpp"
#include "tool/tool_command.hpp"
#include "tool/tool_location.hpp"
#include "tool/transcript.hpp"
#include "unit/scoped_env.hpp"
#include "unit/suite_run.hpp"
#include "unit/support/process_env.hpp"

namespace {

namespace fs = std::filesystem;
using unit::SuiteRun;

constexpr const char* role_variable = "NATIVE_TEST_ROLE";
constexpr const char* home_variables[] = {"HOME", "USERPROFILE", "NQR_HOME"};

fs::path self() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

// "bad", a lone high surrogate, "dir": no UTF-8 text can spell it.
std::wstring surrogate_name() { return std::wstring{L"bad"} + wchar_t{0xD800} + L"dir"; }

// Each UTF-16 unit in hex, so that a surrogate is seen as it is, not as the C runtime converts it.
std::string units(std::wstring_view text) {
    std::string line;
    for (const wchar_t unit : text) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04x ", static_cast<unsigned>(unit));
        line += hex;
    }
    return line + "\n";
}

std::wstring wide_env(const char* name) {
    const std::wstring wide{name, name + std::strlen(name)};
    std::wstring value(32768, L'\0');
    value.resize(GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size())));
    return value;
}

// The fake tool's side, as the system handed things over, written as bytes (the C runtime's
// text mode would add carriage returns): with the role "report", one line of units per home
// variable; with "command line", as a stand-in for bash, its command line, VORNIK and LIVE.
int role_main() {
    std::string report;
    if (*runner::env_var(role_variable) == "command line") {
        report = units(GetCommandLineW()) + units(wide_env("VORNIK")) + units(wide_env("LIVE"));
    } else {
        for (const char* name : home_variables) report += units(wide_env(name));
    }
    DWORD written = 0;
    const bool whole = WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), report.data(), static_cast<DWORD>(report.size()),
                                 &written, nullptr) && written == report.size();
    return whole ? 0 : 1;
}

class NativePathsOnWindows : public unit::SuiteFixture {
protected:
    // golden_vornik with TMP and TEMP set to `tmp` in native form, whatever it holds.
    SuiteRun run_in(const fs::path& tmp, const std::vector<std::string>& args, const unit::Env& env = {}) {
        golden::ToolCommand command{GOLDEN_VORNIK_EXE};
        command.set_env("VORNIK_BINARY", std::string{VORNIK_EXE}).set_env("TEST_BACKTRACE", std::string{"0"});
        command.set_env("TMP", tmp).set_env("TEMP", tmp);
        for (const std::string& arg : args) command.add_arg(arg);
        for (const auto& [name, value] : env) command.set_env(name, value);
        auto outcome = command.run_captured();
        if (!outcome) {
            ADD_FAILURE() << "could not start the suite: " << outcome.error().debug();
            return {};
        }
        return {outcome->exit_code(), std::string(outcome->stdout_bytes.view()),
                std::string(outcome->stderr_bytes.view())};
    }

    // Every "panicked at FILE:" of a report, by file.
    static std::vector<std::string> failure_files(const std::string& out) {
        std::vector<std::string> files;
        const std::string head = ") panicked at ";
        for (auto at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
            const std::size_t start = at + head.size();
            files.push_back(out.substr(start, out.find(':', start) - start));
        }
        return files;
    }

    static constexpr const char* names[] = {"golden_cleanup_session_empty", "golden_deliver",
                                            "golden_deliver_no_target",     "golden_list_empty",
                                            "golden_session_resume_empty",  "golden_setup",
                                            "golden_stop_all",              "golden_stop_nonexistent",
                                            "golden_unknown_cmd"};
};

TEST_F(NativePathsOnWindows, AHomeWithAnUnpairedSurrogateReachesTheToolUnchangedAndShowsEscaped) {
    // Only the name travels here: the home need not exist.
    const fs::path home = scratch_ / surrogate_name();
    const unit::ScopedEnv tool{"VORNIK_BINARY", runner::path_utf8(self())};
    const unit::ScopedEnv role{role_variable, "report"};
    golden::ToolCommand command = golden::tool_command(home, golden::read_tool_settings());

    const runner::NativeText nqr_home = home.native() + L"\\.nqr";
    const std::vector<golden::EnvOverride> homes(command.env().begin(), command.env().begin() + 3);
    EXPECT_EQ(homes, (std::vector<golden::EnvOverride>{
                         {"HOME", home.native()}, {"USERPROFILE", home.native()}, {"NQR_HOME", nqr_home}}));
    auto outcome = command.run_captured();
    ASSERT_TRUE(outcome.ok()) << outcome.error().debug();
    EXPECT_EQ(outcome->stdout_bytes.view(), units(home.native()) + units(home.native()) + units(nqr_home));

    // Shown, the surrogate is escaped, never replaced or dropped.
    std::string shown_home = runner::quoted(runner::path_utf8(scratch_));
    shown_home.insert(shown_home.size() - 1, "\\\\bad\\u{d800}dir");
    std::string shown_nqr_home = shown_home;
    shown_nqr_home.insert(shown_nqr_home.size() - 1, "\\\\.nqr");
    const std::string block = golden::run_block(command.invocation(), self(), *outcome);
    for (const std::string& line : {"HOME=" + shown_home, "USERPROFILE=" + shown_home, "NQR_HOME=" + shown_nqr_home}) {
        EXPECT_NE(block.find("\n  env: " + line + "\n"), std::string::npos) << line << "\n" << block;
    }
    // As text, with U+FFFD in its place.
    const std::string slashed = golden::slash_path(home);
    EXPECT_TRUE(slashed.ends_with("/bad\xEF\xBF\xBD" "dir")) << slashed;
    EXPECT_EQ(slashed.find('\\'), std::string::npos) << slashed;
}

TEST_F(NativePathsOnWindows, ATemporaryDirectoryThatCannotBeMadeFailsEveryTestWithThePathError) {
    // Not made by this test; Wine's file system cannot hold the name at all.
    const fs::path tmp = scratch_ / surrogate_name();
    const SuiteRun result = run_in(tmp, {"--test-threads", "3"});
    EXPECT_EQ(result.status, 101) << result.out << result.err;
    EXPECT_NE(result.out.find("test result: FAILED. 0 passed; " + unit::suite_size + " failed;"), std::string::npos)
        << result.out;
    const std::regex path_error{
        R"(called `Result::unwrap\(\)` on an `Err` value: Custom \{ kind: NotFound, error: PathError \{ path: )"
        R"(".+\\\\bad\\u\{d800\}dir\\\\\.tmp[A-Za-z0-9]{6}", err: Os \{ code: [0-9]+, kind: NotFound, )"
        R"(message: "[^"]+" \} \} \})"};
    for (const char* name : names) {
        const std::string failure = unit::failure_text(result.out, name);
        EXPECT_TRUE(std::regex_match(failure, path_error)) << name << ": " << failure;
    }
    EXPECT_EQ(failure_files(result.out),
              std::vector<std::string>(golden::test_positions.size(), "tests\\golden_vornik\\tool\\sandbox_home.cpp"))
        << result.out;
    EXPECT_EQ(result.err, "");
}

TEST_F(NativePathsOnWindows, WhereTheFileSystemHoldsTheNameTheWholeSuitePassesAndItsTranscriptShowsTheName) {
    const fs::path tmp = scratch_ / surrogate_name();
    if (!CreateDirectoryW(tmp.c_str(), nullptr)) {
        GTEST_SKIP() << "this file system cannot hold the name (error " << GetLastError() << ")";
    }
    const std::string search_path = std::string{BASH_SHIM_DIR} + ";" + runner::env_var("PATH").value_or("");
    const SuiteRun result = run_in(tmp, {"--show-output"}, {{"PATH", search_path}, {"GOLDEN_TRANSCRIPT", "1"}});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("test result: ok. " + unit::suite_size + " passed;"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\\\\bad\\u{d800}dir\\\\.tmp"), std::string::npos) << result.out;
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(NativePathsOnWindows, AVornikBinaryWithAnUnpairedSurrogateIsStartedAsItIsNeverTheDefaultTool) {
    const fs::path tool = scratch_ / surrogate_name() / "vornik.exe";
    std::wstring slashed = tool.native();
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
    {
        golden::set_process_env("VORNIK_BINARY", tool.native());
        const golden::ToolCommand command = golden::tool_command(scratch_, golden::read_tool_settings());
        golden::set_process_env("VORNIK_BINARY", std::nullopt);
        EXPECT_TRUE(command.program().native() == tool.native()) << units(command.program().native());
        EXPECT_TRUE(command.env().at(3).second == slashed) << units(command.env().at(3).second);
        EXPECT_TRUE(command.env().at(4).second == slashed + L" live") << units(command.env().at(4).second);
    }

    // A whole run, with this program as the "bash" of the pipelines: the tool itself cannot be
    // started where the file system cannot hold its name, so every direct run fails with that
    // error, and the pipeline's command line and variables carry the name unit for unit.
    const fs::path bin = scratch_ / "bin";
    fs::create_directories(bin);
    fs::copy_file(self(), bin / "bash.exe");
    golden::ToolCommand suite{GOLDEN_VORNIK_EXE};
    suite.set_env("VORNIK_BINARY", tool)
        .set_env("TMP", tmp_.path())
        .set_env("TEMP", tmp_.path())
        .set_env("PATH", bin.string() + ";" + runner::env_var("PATH").value_or(""))
        .set_env("GOLDEN_TRANSCRIPT", std::string{"1"})
        .set_env(role_variable, std::string{"command line"})
        .set_env("TEST_BACKTRACE", std::string{"0"});
    auto outcome = suite.run_captured();
    ASSERT_TRUE(outcome.ok()) << outcome.error().debug();
    const std::string out{outcome->stdout_bytes.view()};
    EXPECT_EQ(outcome->exit_code(), 101) << out;
    EXPECT_NE(out.find("test result: FAILED. 0 passed; " + unit::suite_size + " failed;"), std::string::npos) << out;
    EXPECT_EQ(out.find("target\\\\debug\\\\vornik.exe"), std::string::npos) << out;
    const std::string shown_tool = "\\\\bad\\u{d800}dir\\\\vornik.exe\"";
    EXPECT_NE(unit::failure_text(out, "golden_setup").find("failed to run vornik.sh setup testid: Os { code: "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(shown_tool + " \"setup\" \"testid\"\n"), std::string::npos) << out;
    // The pipeline's command line holds the slashed name; so do VORNIK and LIVE.
    const std::string line_units = units(L"echo 'msg' | '" + slashed + L"' deliver nosuchid fromid");
    const std::string unit_line = units(slashed);
    const std::string pipeline = out.substr(std::min(out.find("---- golden_deliver_no_target stdout ----"), out.size()));
    EXPECT_NE(pipeline.find(line_units.substr(0, line_units.size() - 1)), std::string::npos) << pipeline;
    EXPECT_NE(pipeline.find("  | " + unit_line + "  | " + units(slashed + L" live")), std::string::npos) << pipeline;
}

TEST_F(NativePathsOnWindows, TheListingAndEveryFailureNameTheSuiteSourceWithBackslashes) {
    const SuiteRun listing = run({"-Z", "unstable-options", "--format", "json", "--list"}, {{"TEST_BOOTSTRAP", "1"}});
    EXPECT_EQ(listing.status, 0) << listing.err;
    const std::string listed = R"("source_path": "tests\\golden_vornik.cpp")";
    std::size_t rows = 0;
    for (auto at = listing.out.find(listed); at != std::string::npos; at = listing.out.find(listed, at + 1)) ++rows;
    EXPECT_EQ(rows, golden::test_positions.size()) << listing.out;

    // Every scenario fails at its first start of the tool, at a check in the suite's source.
    const std::string tmp = runner::path_utf8(tmp_.path());
    const SuiteRun failed = run({}, {{"VORNIK_BINARY", runner::path_utf8(scratch_ / "absent.exe")},
                                     {"TMP", tmp}, {"TEMP", tmp}});
    EXPECT_EQ(failed.status, 101) << failed.out;
    EXPECT_EQ(failure_files(failed.out),
              std::vector<std::string>(golden::test_positions.size(), "tests\\golden_vornik.cpp"))
        << failed.out;
    EXPECT_EQ(failed.out.find("tests/golden_vornik.cpp"), std::string::npos) << failed.out;
}

}  // namespace

// Replaces GoogleTest's main, which the linker then leaves out of the program.
int main(int argc, char** argv) {
    if (runner::env_var(role_variable)) return role_main();
    // The suite's scope, as in the suite's own entry, for the tool runs the tests make here.
    const golden::SuiteScope suite;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
