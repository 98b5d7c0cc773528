// Stopping golden_vornik's tool runs on Windows, with this test program as the fake tool (started
// again with STOPPING_TEST_ROLE set): a process the tool leaves behind ends with its test, and
// GOLDEN_TOOL_TIMEOUT ends a hung tool and one whose leftover holds the pipes. The job of each
// run is what reaches the leftovers.
#include "os/windows_h.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/environment.hpp"
#include "unit/suite_run.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using unit::Env;
using unit::SuiteRun;

constexpr const char* role_variable = "STOPPING_TEST_ROLE";

std::wstring self() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

std::string variable(const char* name) { return runner::env_var(name).value_or(""); }

void note_pid(DWORD pid) { std::ofstream{runner::utf8_path(variable("PIDS")), std::ios::app} << pid << "\n"; }

// Starts this program again in `role`; with `inherit`, it gets our standard streams, else none
// (left alone, Wine hands a child its parent's streams even without inheritance).
DWORD start_self(const char* role, bool inherit) {
    SetEnvironmentVariableA(role_variable, role);
    std::wstring command_line = L"\"" + self() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    if (inherit) {
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, inherit, 0, nullptr, nullptr, &startup,
                        &started)) {
        return 0;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return started.dwProcessId;
}

void ready() {
    fs::create_directories(runner::utf8_path(variable("NQR_HOME")) / "drelby" / "testid" / "ready");
    std::fputs("READY:testid\n", stderr);
}

// The fake tool's side. "hang" never ends; "leftover" leaves "busy" behind, which keeps
// writing into the home, and succeeds; "holder" leaves a "hang" behind on its own output pipes;
// "crash" dies of an access violation.
int role_main(const std::string& role) {
    note_pid(GetCurrentProcessId());
    if (role == "crash") {
        *static_cast<volatile int*>(nullptr) = 1;
    } else if (role == "hang") {
        Sleep(INFINITE);
    } else if (role == "busy") {
        const fs::path busy = runner::utf8_path(variable("HOME")) / "busy";
        for (;;) {
            std::error_code ignored;
            fs::create_directories(busy, ignored);
            Sleep(10);
        }
    } else if (role == "leftover" || role == "holder") {
        const bool holder = role == "holder";
        if (start_self(holder ? "hang" : "busy", holder) == 0) return 9;
        // The leftover notes itself before the tool ends.
        while (true) {
            std::ifstream in{runner::utf8_path(variable("PIDS"))};
            std::string first, second;
            if (in >> first >> second) break;
            Sleep(10);
        }
        ready();
    }
    return 0;
}

bool ended(DWORD pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return true;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return !running;
}

class StoppingOnWindows : public unit::SuiteFixture {
protected:
    SuiteRun run_role(const std::string& role, const std::string& test, Env env = {}) {
        fs::remove(pids_);
        env.insert(env.end(), {{"VORNIK_BINARY", runner::path_utf8(self())},
                               {role_variable, role},
                               {"PIDS", runner::path_utf8(pids_)},
                               {"TMP", runner::path_utf8(tmp_.path())},
                               {"TEMP", runner::path_utf8(tmp_.path())}});
        return run({"--exact", test}, env);
    }

    std::vector<DWORD> noted_pids() {
        std::ifstream in{pids_};
        std::vector<DWORD> pids;
        for (DWORD pid = 0; in >> pid;) pids.push_back(pid);
        return pids;
    }

    const fs::path pids_ = scratch_ / "pids";
};

TEST_F(StoppingOnWindows, ProcessesATestLeftBehindEndBeforeItsHomeGoesAndTheTestStillPasses) {
    const Clock::time_point began = Clock::now();
    const SuiteRun result = run_role("leftover", "golden_setup");
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(20));
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("test golden_setup ... ok\n"), std::string::npos) << result.out;
    ASSERT_EQ(noted_pids().size(), 2u);
    for (const DWORD pid : noted_pids()) EXPECT_TRUE(ended(pid)) << pid;
    // TearDown: the busy leftover did not bring the home back.
}

TEST_F(StoppingOnWindows, ToolTimeoutEndsAHungToolAndALeftoverHoldingThePipes) {
    for (const char* role : {"hang", "holder"}) {
        SCOPED_TRACE(role);
        const Clock::time_point began = Clock::now();
        const SuiteRun result = run_role(role, "golden_setup", {{"GOLDEN_TOOL_TIMEOUT", "1.5"}});
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(20));
        EXPECT_EQ(result.status, 101) << result.out;
        EXPECT_EQ(unit::failure_text(result.out, "golden_setup"),
                  "failed to run vornik.sh setup testid: Error { kind: TimedOut, message: \"did not finish within "
                  "1.5 s\" }");
        EXPECT_FALSE(noted_pids().empty());
        for (const DWORD pid : noted_pids()) EXPECT_TRUE(ended(pid)) << pid;
    }
}

TEST_F(StoppingOnWindows, ALeftoverHoldingThePipesOfAToolThatEndedIsStoppedAfterAShortGrace) {
    const Clock::time_point began = Clock::now();
    const SuiteRun result = run_role("holder", "golden_setup");
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(20)) << "the run waited for its leftover";
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("test golden_setup ... ok\n"), std::string::npos) << result.out;
    ASSERT_EQ(noted_pids().size(), 2u);
    for (const DWORD pid : noted_pids()) EXPECT_TRUE(ended(pid)) << pid;
}

TEST_F(StoppingOnWindows, ACrashingToolEndsItsRunWithoutWaitingForADialogOrADebugger) {
    const Clock::time_point began = Clock::now();
    const SuiteRun result = run_role("crash", "golden_setup", {{"GOLDEN_TRANSCRIPT", "1"}});
    // A crash dialog or a debugger would hold the run for half a minute or for good.
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(15));
    EXPECT_EQ(result.status, 101) << result.out;
    EXPECT_NE(unit::failure_text(result.out, "golden_setup").find("left: -1073741819"), std::string::npos)
        << result.out;
    // Wine starts its debugger whatever the error mode; when that debugger writes to the tool's
    // output, it is a process left behind holding the pipes, and the line says so after the code.
    EXPECT_NE(result.out.find("  ended: without an exit code, by the system with status -1073741819 (0xC0000005)"),
              std::string::npos)
        << result.out;
}

}  // namespace

// Replaces GoogleTest's main, which the linker then leaves out of the program.
int main(int argc, char** argv) {
    if (const auto role = runner::env_var(role_variable)) return role_main(*role);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
