// A run of golden_vornik killed with SIGKILL while its tools and their listeners run: the next
// run in the same temporary directory stops those processes and removes those homes before its
// tests, names each on standard error, and leaves a live run's homes and processes alone.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tool/leftover_runs.hpp"
#include "tool/run_record.hpp"
#include "unit/suite_run.hpp"
#include "unit/support/background_start.hpp"
#include "unit/support/process_env.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using unit::Env;
using unit::SuiteRun;

std::string read_all(const fs::path& path) {
    std::ifstream in{path};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// A process that no longer runs: gone, or ended and waiting to be collected.
bool ended(pid_t pid) {
    std::ifstream stat{"/proc/" + std::to_string(pid) + "/stat"};
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto after_name = line.rfind(") ");
    return after_name != std::string::npos && line.size() > after_name + 2 && line[after_name + 2] == 'Z';
}

std::vector<pid_t> pids_in(const fs::path& file) {
    std::vector<pid_t> pids;
    std::istringstream lines{read_all(file)};
    for (pid_t pid = 0; lines >> pid;) pids.push_back(pid);
    return pids;
}

std::string escaped(const std::string& text) {
    return std::regex_replace(text, std::regex{R"([.^$|()\[\]{}*+?\\])"}, R"(\$&)");
}

class LeftoverRuns : public unit::SuiteFixture {
protected:
    // The suite started in the background in a process group of its own, its streams in files.
    struct Background {
        pid_t pid = -1;
        fs::path pids;  // where its fake tools note their processes
        fs::path err;
    };

    Background start_suite(const std::string& name, const std::string& tool, const std::vector<std::string>& args) {
        Background suite{.pid = -1, .pids = scratch_ / (name + ".pids"), .err = scratch_ / (name + ".err")};
        golden::BackgroundStart start{
            .argv = {GOLDEN_VORNIK_EXE},
            .environment = golden::environment_with(
                {{"TMPDIR", tmp_.path().string()}, {"PIDS", suite.pids.string()}, {"VORNIK_BINARY", tool}}),
            .stderr_path = suite.err.string()};
        start.argv.insert(start.argv.end(), args.begin(), args.end());
        EXPECT_EQ(golden::start_in_background(start, suite.pid), 0);
        started_.push_back(suite.pid);
        return suite;
    }

    static bool wait_for_pids(const Background& suite, std::size_t count) {
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(20);
        while (pids_in(suite.pids).size() < count) {
            if (Clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // How a suite ended, or none when it did not within 10 s.
    static std::optional<int> wait_status(pid_t pid) {
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > give_up) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status;
    }

    std::vector<fs::path> homes() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator{tmp_.path()}) {
            if (entry.path().filename().string().starts_with(".tmp")) found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    std::size_t records() const {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator{tmp_.path()}) {
            count += golden::is_record_name(entry.path().filename().string()) ? 1 : 0;
        }
        return count;
    }

    // Whatever a failed case left running goes before the fixture checks the directory.
    void TearDown() override {
        // Only a suite not yet collected is still ours to signal.
        for (const pid_t pid : started_) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
        }
        if (!unit::nothing_left(tmp_.path())) {
            // A failed case is reported by its own checks; take back what it left, to say it once.
            (void)run({"--exact", "golden_stop_nonexistent"});
        }
        unit::SuiteFixture::TearDown();
    }

    std::vector<pid_t> started_;
};

TEST_F(LeftoverRuns, AKilledRunsHomesAndProcessesAreTakenBackByTheNextRunAndNamed) {
    const std::string listener = "sh -c 'echo $$ >>\"$PIDS\"; exec sleep 300'";
    const std::string quiet = " </dev/null >/dev/null 2>&1";
    struct Case {
        const char* what;
        std::string start;  // how the tool starts its listener
    };
    const std::vector<Case> cases{
        {"a listener in the run's group, holding its pipes", listener + " &"},
        {"a quiet listener in a session of its own", "setsid " + listener + quiet + " &"},
        // Known by its run's group only, whose leader still runs.
        {"a listener in the run's group, its environment changed", "env -i PIDS=\"$PIDS\" " + listener + quiet + " &"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tool = fake_tool(c.start + "\necho $$ >>\"$PIDS\"\nsleep 300 & echo $! >>\"$PIDS\"\nwait");
        // Both tests at once: two homes, three processes each.
        const Background killed =
            start_suite(std::to_string(fakes_), tool, {"--test-threads", "2", "golden_setup", "golden_stop_all"});
        ASSERT_TRUE(wait_for_pids(killed, 6));
        const std::vector<pid_t> pids = pids_in(killed.pids);
        ::kill(killed.pid, SIGKILL);
        const std::optional<int> status = wait_status(killed.pid);
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
        // What the kill left: both homes, the record beside them, and every process.
        const std::vector<fs::path> left = homes();
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(records(), 1u);
        for (const pid_t pid : pids) EXPECT_FALSE(ended(pid)) << "process " << pid << " ended with the kill";

        const SuiteRun next = run({"--exact", "golden_stop_nonexistent"});
        EXPECT_EQ(next.status, 0) << next.out << next.err;
        EXPECT_NE(next.out.find("test golden_stop_nonexistent ... ok\n"), std::string::npos) << next.out;
        for (const pid_t pid : pids) EXPECT_TRUE(ended(pid)) << "process " << pid << " still runs";
        EXPECT_TRUE(unit::nothing_left(tmp_.path())) << "a home or the record was left";

        // One line for each process and each home, processes first, all naming the killed run.
        const std::string from = "left by an earlier run \\(process " + std::to_string(killed.pid) + "\\): ";
        std::string pattern;
        for (std::size_t i = 0; i < pids.size(); ++i) pattern += from + "stopped process ([0-9]+) \"[^\"\n]+\"\n";
        for (const fs::path& home : left) pattern += from + "removed its home \"" + escaped(home.string()) + "\"\n";
        std::smatch named;
        ASSERT_TRUE(std::regex_match(next.err, named, std::regex{pattern})) << next.err;
        std::set<pid_t> named_pids;
        for (std::size_t i = 1; i < named.size(); ++i) named_pids.insert(std::stoi(named[i].str()));
        EXPECT_EQ(named_pids, std::set<pid_t>(pids.begin(), pids.end())) << next.err;

        // Nothing is left for the run after it.
        const SuiteRun after = run({"--exact", "golden_stop_nonexistent"});
        EXPECT_EQ(after.err, "");
    }
}

TEST_F(LeftoverRuns, ALiveRunInTheSameTemporaryDirectoryKeepsItsHomesAndProcesses) {
    const std::string tool = fake_tool(
        "sh -c 'echo $$ >>\"$PIDS\"; exec sleep 300' &\necho $$ >>\"$PIDS\"\nsleep 300 & echo $! >>\"$PIDS\"\nwait");
    const Background live = start_suite("live", tool, {"--exact", "golden_setup"});
    const Background killed = start_suite("killed", tool, {"--exact", "golden_setup"});
    ASSERT_TRUE(wait_for_pids(live, 3));
    ASSERT_TRUE(wait_for_pids(killed, 3));
    const std::vector<fs::path> before = homes();
    ASSERT_EQ(before.size(), 2u);
    ::kill(killed.pid, SIGKILL);
    ASSERT_TRUE(wait_status(killed.pid));

    // Twice, the second time while the first run's leftovers are gone: the live run stays whole.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const SuiteRun next = run({"--exact", "golden_stop_nonexistent"});
        EXPECT_EQ(next.status, 0) << next.out << next.err;
        const std::string killed_from = "left by an earlier run (process " + std::to_string(killed.pid) + "): ";
        const std::size_t lines = static_cast<std::size_t>(std::count(next.err.begin(), next.err.end(), '\n'));
        if (round == 0) {
            EXPECT_EQ(lines, 4u) << next.err;
            EXPECT_EQ(next.err.find("(process " + std::to_string(live.pid) + ")"), std::string::npos) << next.err;
        } else {
            EXPECT_EQ(next.err, "");
        }
        for (const pid_t pid : pids_in(killed.pids)) EXPECT_TRUE(ended(pid)) << "process " << pid << " still runs";
        for (const pid_t pid : pids_in(live.pids)) EXPECT_FALSE(ended(pid)) << "live process " << pid << " was stopped";
        const std::vector<fs::path> after = homes();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_NE(std::find(before.begin(), before.end(), after.front()), before.end());
        if (round == 0) {
            EXPECT_NE(next.err.find(killed_from + "removed its home"), std::string::npos) << next.err;
        }
        EXPECT_EQ(records(), 1u) << "the live run's record";
    }

    // The live run, stopped as usual, cleans up after itself.
    ::kill(live.pid, SIGTERM);
    const std::optional<int> status = wait_status(live.pid);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    EXPECT_EQ(read_all(live.err), "interrupted: stopped golden_setup\n");
    for (const pid_t pid : pids_in(live.pids)) EXPECT_TRUE(ended(pid)) << "process " << pid << " still runs";
    EXPECT_TRUE(unit::nothing_left(tmp_.path()));
}

TEST_F(LeftoverRuns, AGroupNotYetNotedIsKnownByItsLeadersHome) {
    // As a run killed between starting its tool and noting the tool's group leaves it: the record
    // names the home only, the tool leads its group with the home's HOME, and its listener, in
    // the same group, emptied its environment.
    const fs::path home = tmp_.path() / ".tmpUnnote";
    fs::create_directory(home);
    const fs::path pids = scratch_ / "unnoted.pids";
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    const std::string script = "env -i /bin/sh -c 'echo $$ >>\"$0\"; exec sleep 300' \"$PIDS\" </dev/null >/dev/null 2>&1 & "
                               "echo $$ >>\"$PIDS\"; exec sleep 300";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    std::vector<std::string> entries{"HOME=" + home.string(), "PIDS=" + pids.string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t leader = -1;
    ASSERT_EQ(posix_spawn(&leader, argv[0], nullptr, &attributes, const_cast<char**>(argv), envp.data()), 0);
    posix_spawnattr_destroy(&attributes);
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
    while (pids_in(pids).size() < 2 && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<pid_t> noted = pids_in(pids);
    ASSERT_EQ(noted.size(), 2u);
    const fs::path record = tmp_.path() / ".golden_vornik-run-Unnote";
    std::ofstream{record} << golden::record_header(1) + golden::home_line(home);
    fs::permissions(record, fs::perms::owner_read | fs::perms::owner_write);

    const SuiteRun next = run({"--exact", "golden_stop_nonexistent"});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(waitpid(leader, nullptr, 0), leader);
    for (const pid_t pid : noted) {
        EXPECT_TRUE(ended(pid)) << "process " << pid << " still runs";
        EXPECT_NE(next.err.find("stopped process " + std::to_string(pid) + " "), std::string::npos) << next.err;
        if (pid != leader) kill(pid, SIGKILL);
    }
    EXPECT_TRUE(unit::nothing_left(tmp_.path())) << "its home or its record was left";
}

TEST_F(LeftoverRuns, ARecordOfAnotherBootStopsNoProcessButItsHomesGo) {
    const std::optional<std::string> this_boot = golden::boot_id();
    ASSERT_TRUE(this_boot);
    struct Case {
        const char* what;
        std::string boot;
        bool stopped;
    };
    for (const Case& c : {Case{"another boot", "0b00700d-0000-4000-8000-000000000000", false},
                          Case{"a record that names no boot", "-", false}, Case{"this boot", *this_boot, true}}) {
        SCOPED_TRACE(c.what);
        // A process in a group of its own, noted as a gone run's group with its very start time.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        const char* argv[] = {"/bin/sleep", "300", nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, &attributes, const_cast<char**>(argv), environ), 0);
        posix_spawnattr_destroy(&attributes);
        const std::optional<std::uint64_t> start = golden::process_start(pid);
        ASSERT_TRUE(start);
        const fs::path home = tmp_.path() / ".tmpBoot01";
        fs::create_directory(home);
        const fs::path record = tmp_.path() / ".golden_vornik-run-Boot01";
        std::ofstream{record} << golden::record_header(1, c.boot == "-" ? "" : c.boot) + golden::home_line(home) +
                                     golden::group_line({pid, *start});
        fs::permissions(record, fs::perms::owner_read | fs::perms::owner_write);

        const SuiteRun next = run({"--exact", "golden_stop_nonexistent"});
        EXPECT_EQ(next.status, 0) << next.out << next.err;
        const std::string from = "left by an earlier run (process 1): ";
        const std::string stopped = c.stopped ? from + "stopped process " + std::to_string(pid) + " \"sleep\"\n" : "";
        EXPECT_EQ(next.err, stopped + from + "removed its home \"" + home.string() + "\"\n");
        // SIGTERM ends sleep: collected here, it ended by the signal; still running, it was spared.
        const pid_t collected = waitpid(pid, nullptr, c.stopped ? 0 : WNOHANG);
        EXPECT_EQ(collected, c.stopped ? pid : 0);
        EXPECT_TRUE(unit::nothing_left(tmp_.path())) << "its home or its record was left";
        if (!c.stopped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
}

TEST_F(LeftoverRuns, ARecordLeadsNowhereButToItsOwnHomesInTheTemporaryDirectory) {
    // Things a record may name, or be, that are not the homes of a gone run of this user's.
    const fs::path outside = scratch_ / "outside";
    fs::create_directories(outside / "keep");
    const fs::path linked = tmp_.path() / ".tmpLinked";
    fs::create_directory_symlink(outside, linked);
    const fs::path moved = tmp_.path() / ".tmpMoved1";  // its HOME names another directory
    fs::create_directory(moved);
    const fs::path elsewhere = outside / ".tmpElsewh";  // a home outside the temporary directory
    fs::create_directory(elsewhere);
    const fs::path victim = tmp_.path() / ".tmpVictim";  // named only by records that are not ours
    fs::create_directory(victim);

    const std::string header = golden::record_header(1);
    const auto write_record = [](const fs::path& path, const std::string& text, fs::perms perms) {
        std::ofstream{path} << text;
        fs::permissions(path, perms);
    };
    // A record of ours that names all but the victim; it is taken, and goes.
    write_record(tmp_.path() / ".golden_vornik-run-Ours01",
                 header + golden::home_line(linked) + golden::home_line(tmp_.path() / "elsewhere" / ".tmpMoved1") +
                     golden::home_line(elsewhere) + "home ../outside 2f\n",
                 fs::perms::owner_read | fs::perms::owner_write);
    // A record others may read or write, and a link to a record: neither is read.
    write_record(tmp_.path() / ".golden_vornik-run-Shared", header + golden::home_line(victim),
                 fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    write_record(scratch_ / "target", header + golden::home_line(victim), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(scratch_ / "target", tmp_.path() / ".golden_vornik-run-Linked");

    const SuiteRun next = run({"--exact", "golden_stop_nonexistent"});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(next.err, "");
    EXPECT_TRUE(fs::exists(outside / "keep"));
    EXPECT_TRUE(fs::exists(elsewhere));
    EXPECT_TRUE(fs::is_symlink(linked));
    EXPECT_TRUE(fs::is_directory(moved));
    EXPECT_TRUE(fs::is_directory(victim));
    EXPECT_FALSE(fs::exists(tmp_.path() / ".golden_vornik-run-Ours01"));
    EXPECT_TRUE(fs::exists(tmp_.path() / ".golden_vornik-run-Shared"));
    EXPECT_TRUE(fs::is_symlink(tmp_.path() / ".golden_vornik-run-Linked"));
    EXPECT_TRUE(fs::exists(scratch_ / "target"));
    for (const fs::path& planted : {linked, moved, victim, tmp_.path() / ".golden_vornik-run-Shared",
                                    tmp_.path() / ".golden_vornik-run-Linked"}) {
        fs::remove(planted);
    }
}

}  // namespace
