// A run of golden_vornik ended with TerminateProcess while its tool runs, with this test program
// as the tool (started again with LEFTOVER_TEST_ROLE set): the run's job ends the tool with it,
// and the next run in the same temporary directory removes its home and names it.
#include "platform/windows_h.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.hpp"
#include "tool/run_record.hpp"
#include "unit/scoped_env.hpp"
#include "unit/support/background_start.hpp"
#include "unit/suite_run.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using unit::SuiteRun;

constexpr const char* role_variable = "LEFTOVER_TEST_ROLE";

std::wstring self() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

bool ended(DWORD pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return true;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return !running;
}

class LeftoverRunsOnWindows : public unit::SuiteFixture {
protected:
    std::vector<DWORD> noted_pids() const {
        std::ifstream in{pids_};
        std::vector<DWORD> pids;
        for (DWORD pid = 0; in >> pid;) pids.push_back(pid);
        return pids;
    }

    std::vector<fs::path> entries() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator{tmp_.path()}) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

    const fs::path pids_ = scratch_ / "pids";
};

TEST_F(LeftoverRunsOnWindows, AnEndedRunsHomeIsRemovedByTheNextRunAndNamed) {
    // The suite, started with our environment and these on top, hangs in golden_setup's tool.
    std::optional<golden::BackgroundProcess> suite;
    {
        const unit::ScopedEnv tmp{"TMP", runner::path_utf8(tmp_.path())};
        const unit::ScopedEnv temp{"TEMP", runner::path_utf8(tmp_.path())};
        const unit::ScopedEnv tool{"VORNIK_BINARY", runner::path_utf8(self())};
        const unit::ScopedEnv role{role_variable, "hang"};
        const unit::ScopedEnv pids{"PIDS", runner::path_utf8(pids_)};
        suite = golden::start_in_background(L"\"" + fs::path{GOLDEN_VORNIK_EXE}.wstring() + L"\" --exact golden_setup",
                                            golden::BackgroundStreams::system);
        ASSERT_TRUE(suite);
    }
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
    while (noted_pids().empty() && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(noted_pids().size(), 1u);
    const auto process = reinterpret_cast<HANDLE>(suite->process.get());
    TerminateProcess(process, 9);
    WaitForSingleObject(process, INFINITE);

    // The job took the tool with the suite; the home and the run's record stay.
    const DWORD tool = noted_pids().front();
    const Clock::time_point tool_gives_up = Clock::now() + std::chrono::seconds(10);
    while (!ended(tool) && Clock::now() < tool_gives_up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(ended(tool)) << "the tool outlived the suite";
    const std::vector<fs::path> left = entries();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(golden::is_record_name(runner::path_utf8(left[0]))) << left[0];
    const fs::path home = tmp_.path() / left[1];

    const SuiteRun next = run({"--exact", "golden_stop_nonexistent"},
                              {{"TMP", runner::path_utf8(tmp_.path())}, {"TEMP", runner::path_utf8(tmp_.path())}});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    // One line, naming the ended run and its home (in the form the system gave the directory).
    const std::string head =
        "left by an earlier run (process " + std::to_string(suite->pid) + "): removed its home \"";
    EXPECT_TRUE(next.err.starts_with(head) && next.err.ends_with(runner::path_utf8(left[1]) + "\"\n") &&
                std::count(next.err.begin(), next.err.end(), '\n') == 1)
        << next.err;
    EXPECT_FALSE(fs::exists(home));
    EXPECT_TRUE(fs::is_empty(tmp_.path()));
}

}  // namespace

// Replaces GoogleTest's main, which the linker then leaves out of the program.
int main(int argc, char** argv) {
    if (const auto role = runner::env_var(role_variable)) {
        std::ofstream{runner::utf8_path(runner::env_var("PIDS").value_or("")), std::ios::app}
            << GetCurrentProcessId() << "\n";
        Sleep(INFINITE);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
