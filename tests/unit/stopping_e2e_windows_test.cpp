// Stopping golden_vornik's tool runs on Windows, with this test program as the fake tool (started
// again with STOPPING_TEST_ROLE set): a process the tool leaves behind ends with its test, and
// GOLDEN_TOOL_TIMEOUT ends a hung tool and one whose leftover holds the pipes. The job of each
// run is what reaches the leftovers.
#include "platform/windows_h.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "scenario/suite_scope.hpp"
#include "tool/tool_command.hpp"
#include "unit/support/background_start.hpp"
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
    using golden::BackgroundStreams;
    const BackgroundStreams streams = inherit ? BackgroundStreams::ours : BackgroundStreams::none;
    const auto started = golden::start_in_background(L"\"" + self() + L"\"", streams);
    return started ? started->pid : 0;
}

void ready() {
    fs::create_directories(runner::utf8_path(variable("NQR_HOME")) / "drelby" / "testid" / "ready");
    std::fputs("READY:testid\n", stderr);
}

// Starts this program in `role` as a child of the process `parent_pid`, whose job (none) it
// takes instead of the run's, holding our standard output: the handle is copied into the parent,
// from where the child inherits it, and closed there again.
DWORD start_outside(const char* role, DWORD parent_pid) {
    SetEnvironmentVariableA(role_variable, role);
    const HANDLE parent = OpenProcess(PROCESS_CREATE_PROCESS | PROCESS_DUP_HANDLE, FALSE, parent_pid);
    if (parent == nullptr) return 0;
    HANDLE there = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), parent, &there, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return 0;
    }
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* const list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    HANDLE named_parent = parent;
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
        !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, &named_parent, sizeof named_parent,
                                   nullptr, nullptr)) {
        return 0;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = there;
    startup.StartupInfo.hStdError = there;
    startup.lpAttributeList = list;
    std::wstring command_line = L"\"" + self() + L"\"";
    PROCESS_INFORMATION started{};
    const bool made = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                                     nullptr, nullptr, &startup.StartupInfo, &started);
    DeleteProcThreadAttributeList(list);
    // Closed there by way of a copy here: Wine refuses to close a handle of another process
    // without a target for the copy, and the parent would go on holding our output.
    HANDLE back = nullptr;
    if (DuplicateHandle(parent, there, GetCurrentProcess(), &back, 0, FALSE, DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS)) {
        CloseHandle(back);
    }
    CloseHandle(parent);
    if (!made) return 0;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return started.dwProcessId;
}

// Hands `handle` to the process `pid` (a copy there, which it never closes) and closes ours.
bool lend(HANDLE handle, DWORD pid) {
    const HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid);
    if (process == nullptr) return false;
    HANDLE there = nullptr;
    const bool lent = DuplicateHandle(GetCurrentProcess(), handle, process, &there, 0, FALSE, DUPLICATE_SAME_ACCESS);
    CloseHandle(process);
    return lent;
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
    } else if (role == "bystander") {
        Sleep(60000);
    } else if (role == "hold_file") {
        // Holds a file two folders down in the home, shared with nobody, and notes itself again.
        const fs::path held = runner::utf8_path(variable("HOME")) / "state" / "deep" / "held.db";
        fs::create_directories(held.parent_path());
        const HANDLE file = CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 9;
        note_pid(GetCurrentProcessId());
        Sleep(60000);
    } else if (role == "outside" || role == "outside_hang") {
        // Leaves a process outside its job holding its output for longer than any test waits.
        if (start_outside("hang", static_cast<DWORD>(std::stoul(variable("BYSTANDER")))) == 0) return 9;
        ready();
        if (role == "outside_hang") Sleep(INFINITE);
    } else if (role == "outside_file") {
        // Leaves a process outside its job holding a file in its home, and waits until it does.
        if (start_outside("hold_file", static_cast<DWORD>(std::stoul(variable("BYSTANDER")))) == 0) return 9;
        // Ours, the holder's as it starts, and the holder's again once it holds the file.
        while (true) {
            std::ifstream in{runner::utf8_path(variable("PIDS"))};
            std::string first, second, third;
            if (in >> first >> second >> third) break;
            Sleep(10);
        }
        ready();
    } else if (role == "lend_output") {
        // Gives its output to a process that is not the run's, which holds it for longer than any
        // test waits.
        if (!lend(GetStdHandle(STD_OUTPUT_HANDLE), static_cast<DWORD>(std::stoul(variable("BYSTANDER"))))) return 9;
        ready();
    } else if (role == "lend_file") {
        // Holds a file two folders down in its home, shared with nobody, and gives the handle to a
        // process that is not the run's.
        const fs::path held = runner::utf8_path(variable("HOME")) / "state" / "deep" / "held.db";
        fs::create_directories(held.parent_path());
        const HANDLE file = CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE || !lend(file, static_cast<DWORD>(std::stoul(variable("BYSTANDER"))))) return 9;
        CloseHandle(file);
        ready();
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

    void stop_noted() {
        for (const DWORD pid : noted_pids()) {
            if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
                TerminateProcess(process, 1);
                CloseHandle(process);
            }
        }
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

// A process of no job that no run started, to be named as the parent of a process the tool
// starts outside its job, or to be handed the tool's handles; ended when the test ends.
class Bystander {
public:
    Bystander() : pid_(start_self("bystander", false)) {}
    ~Bystander() {
        if (const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid_)) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }
    Bystander(const Bystander&) = delete;
    Bystander& operator=(const Bystander&) = delete;
    DWORD pid() const { return pid_; }

private:
    DWORD pid_;
};

// A tool's child made with a named parent takes that parent's job, not the run's: it carries the
// run's mark all the same, and is stopped like a leftover in the job, whatever it holds.
TEST_F(StoppingOnWindows, AProcessTheToolStartedOutsideItsJobIsStoppedWhenItHoldsTheOutputOrTheHome) {
    struct Case {
        const char* role;
        const char* timeout;
        std::string failure;  // empty: the test passes
    };
    const Case cases[] = {
        // The holder sleeps for good: the grace, not the holder, ends the run.
        {"outside", nullptr, ""},
        // A tool that hangs with such a holder: the time limit still ends its run.
        {"outside_hang", "3",
         "failed to run vornik.sh setup testid: Error { kind: TimedOut, message: \"did not finish within 3 s\" }"},
        // It holds a file in the home, not the output: it goes before the home does.
        {"outside_file", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        const Bystander bystander;
        ASSERT_NE(bystander.pid(), 0u);
        Env env{{"BYSTANDER", std::to_string(bystander.pid())}};
        if (c.timeout != nullptr) env.push_back({"GOLDEN_TOOL_TIMEOUT", c.timeout});
        const Clock::time_point began = Clock::now();
        const SuiteRun result = run_role(c.role, "golden_setup", env);
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(20)) << "the run waited for a process outside its job";
        if (c.failure.empty()) {
            EXPECT_EQ(result.status, 0) << result.out;
            EXPECT_NE(result.out.find("test golden_setup ... ok\n"), std::string::npos) << result.out;
        } else {
            EXPECT_EQ(result.status, 101) << result.out;
            EXPECT_EQ(unit::failure_text(result.out, "golden_setup"), c.failure);
        }
        if (std::string_view{c.role} == "outside") {
            EXPECT_NE(result.err.find("\" \"setup\" \"testid\" ended, but processes it left behind held its output "
                                      "open; they were stopped\n"),
                      std::string::npos)
                << result.err;
        }
        EXPECT_EQ(result.err.find("outside the run's job"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("could not remove its home"), std::string::npos) << result.err;
        // The tool, and the process it started outside its job (twice, for the file's holder).
        EXPECT_GE(noted_pids().size(), 2u);
        for (const DWORD pid : noted_pids()) EXPECT_TRUE(ended(pid)) << pid;
        EXPECT_FALSE(ended(bystander.pid())) << "the named parent was stopped";
        // Should one be left, it must not hold the test's own output past its end.
        stop_noted();
    }
}

// What the tool hands to a process that no run of ours started is named truthfully, and that
// process is never stopped: it may be any program of the user's.
TEST_F(StoppingOnWindows, AProcessNotOursThatHoldsTheOutputOrTheHomeIsNamedAndLeftRunning) {
    {
        const Bystander bystander;
        ASSERT_NE(bystander.pid(), 0u);
        const Clock::time_point began = Clock::now();
        const SuiteRun result = run_role("lend_output", "golden_setup", {{"BYSTANDER", std::to_string(bystander.pid())}});
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(20)) << "the run waited for a holder outside its job";
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_NE(result.err.find("\" \"setup\" \"testid\" ended, but a process outside the run's job holds its output; "
                                  "the run stopped reading\n"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.err.find("they were stopped"), std::string::npos) << result.err;
        EXPECT_FALSE(ended(bystander.pid())) << "a process that is not ours was stopped";
    }
    {
        const Bystander bystander;
        ASSERT_NE(bystander.pid(), 0u);
        const SuiteRun result = run_role("lend_file", "golden_setup", {{"BYSTANDER", std::to_string(bystander.pid())}});
        EXPECT_FALSE(ended(bystander.pid())) << "a process that is not ours was stopped";
        // The test's result stands; the home that stays is named with the file that holds it.
        EXPECT_NE(result.out.find("test golden_setup ... ok\n"), std::string::npos) << result.out;
        EXPECT_NE(result.err.find("golden_setup: could not remove its home "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("held.db"), std::string::npos) << result.err;
    }
    // The record stayed: the next run's take-back finds the home, now free, and removes it
    // (TearDown finds the temporary folder empty).
    (void)run_role("crash", "golden_setup");
}

// The delivery tests' stand-in for bash forwards its tool's output until the tool ends plus the
// suite's grace: a leftover in the tool's job is stopped then, and so is one the tool started
// outside it; a process that is not the tool's is named.
TEST_F(StoppingOnWindows, TheBashStandInStopsForwardingAtTheToolsEndPlusTheGrace) {
    const DWORD bystander = start_self("bystander", false);
    ASSERT_NE(bystander, 0u);
    const fs::path shim = fs::path{BASH_SHIM_DIR} / "bash.exe";
    struct Case {
        const char* role;
        std::string line;
    };
    const Case cases[] = {
        {"holder", "ended, but processes it left behind held its output open; they were stopped\n"},
        {"outside", "ended, but processes it left behind held its output open; they were stopped\n"},
        {"lend_output", "ended, but a process outside its job holds its output; forwarding stopped\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        fs::remove(pids_);
        golden::ToolCommand command = golden::program_command(shim);
        command.add_arg("-c").add_arg("echo hi | '" + runner::path_utf8(self()) + "' deliver a b");
        command.set_env(role_variable, std::string{c.role})
            .set_env("PIDS", pids_)
            .set_env("BYSTANDER", std::to_string(bystander))
            .set_env("NQR_HOME", scratch_ / "nqr");
        const Clock::time_point began = Clock::now();
        auto outcome = command.run_captured();
        const auto took = Clock::now() - began;
        ASSERT_TRUE(outcome) << outcome.error().debug();
        EXPECT_LT(took, std::chrono::seconds(15)) << "the stand-in waited for what held the output";
        EXPECT_EQ(outcome->exit_code(), 0) << outcome->stderr_text();
        EXPECT_NE(outcome->stderr_text().find(c.line), std::string::npos) << outcome->stderr_text();
        EXPECT_NE(outcome->stderr_text().find("READY:testid"), std::string::npos) << outcome->stderr_text();
        EXPECT_FALSE(ended(bystander)) << "a process that is not the tool's was stopped";
        for (const DWORD pid : noted_pids()) {
            EXPECT_TRUE(ended(pid)) << pid;
            if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
                TerminateProcess(process, 1);
                CloseHandle(process);
            }
        }
    }
    if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, bystander)) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
}

}  // namespace

// Replaces GoogleTest's main, which the linker then leaves out of the program.
int main(int argc, char** argv) {
    if (const auto role = runner::env_var(role_variable)) return role_main(*role);
    // The suite's scope, as in the suite's own entry, for the tool runs the tests make here.
    const golden::SuiteScope suite;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
