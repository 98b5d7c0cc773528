// Stopping golden_vornik while its fake tools misbehave: a signal to its process group or to the
// runner alone, fail-fast with tools still running, a tool that leaves a process behind, and
// GOLDEN_TOOL_TIMEOUT. Every case ends in bounded time with the temporary directory empty and no
// process of the tools left.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "unit/report_tool_check.hpp"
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

// The first number in `text` after `key`, or -1.
long number_after(const std::string& text, const std::string& key) {
    const auto at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

// What is wrong with a JUnit document that should list every one of the suite's tests once,
// with counts to match, whether or not the run was interrupted; empty when nothing is.
std::string junit_problems(const std::string& document) {
    std::ostringstream problems;
    if (document.find("</testsuites>") == std::string::npos) problems << "not whole; ";
    const std::regex testcase{"<testcase [^>]*name=\"([^\"]*)\""};
    std::multiset<std::string> names;
    for (auto it = std::sregex_iterator(document.begin(), document.end(), testcase); it != std::sregex_iterator();
         ++it) {
        names.insert((*it)[1].str());
    }
    const std::set<std::string> distinct{names.begin(), names.end()};
    if (names.size() != std::stoul(unit::suite_size) || distinct.size() != names.size()) {
        problems << names.size() << " test cases, " << distinct.size() << " distinct; ";
    }
    const auto count = [&](const std::string& what) {
        std::size_t found = 0;
        for (auto at = document.find(what); at != std::string::npos; at = document.find(what, at + 1)) ++found;
        return static_cast<long>(found);
    };
    if (number_after(document, " tests=\"") != static_cast<long>(names.size())) problems << "tests count; ";
    if (number_after(document, " failures=\"") != count("<failure ")) problems << "failures count; ";
    if (number_after(document, " skipped=\"") != count("<skipped")) problems << "skipped count; ";
    return problems.str();
}

// The same for a JSON event stream: every started test ends once, and the suite's counts match.
std::string json_problems(const std::string& stream) {
    std::ostringstream problems;
    // A start names the event first, an end the test first.
    const std::regex test_event{"\"type\": \"test\", \"(?:event\": \"(\\w+)\", \"name\": \"([^\"]*)\"|"
                                "name\": \"([^\"]*)\", \"event\": \"(\\w+)\")"};
    std::set<std::string> started;
    std::map<std::string, int> ends;
    std::string last;
    std::istringstream lines{stream};
    for (std::string line; std::getline(lines, line);) {
        last = line;
        std::smatch found;
        if (!std::regex_search(line, found, test_event)) continue;
        const std::string event = found[1].matched ? found[1].str() : found[4].str();
        const std::string name = found[1].matched ? found[2].str() : found[3].str();
        if (event == "started") {
            started.insert(name);
        } else if (event != "timeout") {
            ++ends[name];
        }
    }
    long ended_count = 0;
    for (const auto& [name, times] : ends) {
        ended_count += times;
        if (times != 1) problems << name << " ended " << times << " times; ";
        if (!started.contains(name)) problems << name << " ended unstarted; ";
    }
    if (static_cast<long>(started.size()) != ended_count) {
        problems << started.size() << " started, " << ended_count << " ended; ";
    }
    if (last.find("\"type\": \"suite\"") == std::string::npos) problems << "no suite event last; ";
    const long counted =
        number_after(last, "\"passed\": ") + number_after(last, "\"failed\": ") + number_after(last, "\"ignored\": ");
    if (counted != ended_count) {
        problems << "suite counts; ";
    }
    return problems.str();
}

// A process that no longer runs: gone, or ended and waiting to be collected.
bool ended(pid_t pid) {
    std::ifstream stat{"/proc/" + std::to_string(pid) + "/stat"};
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto after_name = line.rfind(") ");
    return after_name != std::string::npos && line.size() > after_name + 2 && line[after_name + 2] == 'Z';
}

class Stopping : public unit::SuiteFixture {
protected:
    // A fake tool that notes its process id and that of a child it waits for, then runs `body`
    // (by default, a long wait).
    std::string noting_tool(const std::string& prelude = "", const std::string& body = "sleep 300 & echo $! >>\"$PIDS\"; wait") {
        return fake_tool(prelude + "\necho $$ >>\"$PIDS\"\n" + body);
    }

    std::vector<pid_t> noted_pids() {
        std::vector<pid_t> pids;
        std::istringstream lines{read_all(pids_)};
        for (pid_t pid = 0; lines >> pid;) pids.push_back(pid);
        return pids;
    }

    bool wait_for_pids(std::size_t count) {
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
        while (noted_pids().size() < count) {
            if (Clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    void expect_all_ended(const std::string& context) {
        for (const pid_t pid : noted_pids()) EXPECT_TRUE(ended(pid)) << context << ": process " << pid << " still runs";
    }

    Env with_pids(Env env) {
        env.emplace_back("PIDS", pids_.string());
        return env;
    }

    // The suite in a process group of its own, its output in files, so that the test can
    // signal it and see how it ended.
    pid_t spawn_suite(const std::vector<std::string>& args, const Env& env,
                      const std::string& program = GOLDEN_VORNIK_EXE) {
        Env overrides{{"TMPDIR", tmp_.path().string()}, {"TEST_BACKTRACE", "0"}, {"PIDS", pids_.string()}};
        overrides.insert(overrides.end(), env.begin(), env.end());
        golden::BackgroundStart start{.argv = {program},
                                      .environment = golden::environment_with(overrides),
                                      .stdout_path = out_.string(),
                                      .stderr_path = err_.string(),
                                      .default_signals = true};
        start.argv.insert(start.argv.end(), args.begin(), args.end());
        pid_t pid = -1;
        EXPECT_EQ(golden::start_in_background(start, pid), 0);
        return pid;
    }

    // How the suite ended, or none when it did not within `bound` (it is then killed).
    std::optional<int> wait_status(pid_t pid, std::chrono::seconds bound = std::chrono::seconds(10)) {
        const Clock::time_point give_up = Clock::now() + bound;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > give_up) {
                kill(-pid, SIGKILL);
                waitpid(pid, &status, 0);
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status;
    }

    const fs::path pids_ = scratch_ / "pids";
    const fs::path out_ = scratch_ / "out";
    const fs::path err_ = scratch_ / "err";
};

TEST_F(Stopping, ASignalStopsTheRunningTestsNamesThemAndEndsWithTheSignal) {
    struct Case {
        const char* what;
        int signal_number;
        bool to_group;
        std::string prelude;  // of the fake tool
    };
    const std::vector<Case> cases{
        {"Ctrl-C from a terminal", SIGINT, true, ""},
        {"a CI job cancelled", SIGTERM, false, ""},
        {"the terminal closed, tools deaf to requests", SIGHUP, false, "trap '' TERM INT HUP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(pids_);
        const std::string tool = noting_tool(c.prelude);
        // The first two tests, golden_cleanup_session_empty and golden_deliver, start the tool
        // directly and wait on it; the others wait for a free thread.
        const pid_t suite = spawn_suite({"--test-threads", "2"}, {{"VORNIK_BINARY", tool}});
        ASSERT_TRUE(wait_for_pids(4));
        const Clock::time_point signalled = Clock::now();
        kill(c.to_group ? -suite : suite, c.signal_number);
        const std::optional<int> status = wait_status(suite);
        const auto took = Clock::now() - signalled;
        ASSERT_TRUE(status) << "still running 10 s after the signal";
        EXPECT_LT(took, std::chrono::seconds(5));
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal_number) << "status " << *status;
        EXPECT_EQ(read_all(err_), "interrupted: stopped golden_cleanup_session_empty, golden_deliver\n");
        EXPECT_TRUE(read_all(out_).starts_with("\nrunning " + unit::suite_size + " tests\n")) << read_all(out_);
        EXPECT_TRUE(unit::nothing_left(tmp_.path())) << "a home was left behind";
        expect_all_ended(c.what);
    }
}

// Takes the descriptors a tool hands it over a local socket and holds them until let go, as a
// service the tool talks to would: a process the suite neither started nor can stop.
class OutsideHolder {
public:
    explicit OutsideHolder(const fs::path& socket_path) : listener_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socket_path.string();
        EXPECT_LT(path.size(), sizeof address.sun_path);
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        taker_ = std::thread{[this] { take(); }};
    }
    ~OutsideHolder() {
        taker_.join();
        let_go();
        ::close(listener_);
    }
    OutsideHolder(const OutsideHolder&) = delete;
    OutsideHolder& operator=(const OutsideHolder&) = delete;

    void let_go() {
        const std::lock_guard hold(mutex_);
        for (const int fd : held_) ::close(fd);
        held_.clear();
    }

private:
    void take() {
        pollfd ready{listener_, POLLIN, 0};
        if (::poll(&ready, 1, 10000) != 1) return;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        char byte = 0;
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 2)];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(connection, &message, MSG_CMSG_CLOEXEC) > 0) {
            const std::lock_guard hold(mutex_);
            for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr; part = CMSG_NXTHDR(&message, part)) {
                if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) continue;
                const std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (std::size_t i = 0; i < count; ++i) {
                    int fd = -1;
                    std::memcpy(&fd, CMSG_DATA(part) + i * sizeof(int), sizeof fd);
                    held_.push_back(fd);
                }
            }
        }
        ::close(connection);
    }

    int listener_;
    std::mutex mutex_;
    std::vector<int> held_;
    std::thread taker_;
};

TEST_F(Stopping, ASignalDuringTheHeldOutputGraceLeavesNothingInTheTemporaryDirectory) {
    if (!report_test::tool_available("python3")) GTEST_SKIP() << "python3 not found";
    // The tool hands its output to a process out of the suite's reach and ends at once, so its
    // test waits out the whole grace, past the time a stop waits for test bodies.
    const fs::path socket_path = scratch_ / "holder";
    const std::string tool = noting_tool(
        "python3 -c 'import socket, sys\n"
        "s = socket.socket(socket.AF_UNIX)\n"
        "s.connect(sys.argv[1])\n"
        "socket.send_fds(s, [b\"x\"], [1, 2])' \"$HOLDER\"",
        "");
    for (const int into_grace_ms : {50, 900, 1800}) {
        SCOPED_TRACE(into_grace_ms);
        fs::remove(pids_);
        fs::remove(socket_path);
        OutsideHolder holder{socket_path};
        const pid_t suite =
            spawn_suite({"--exact", "golden_setup"}, {{"VORNIK_BINARY", tool}, {"HOLDER", socket_path.string()}});
        ASSERT_TRUE(wait_for_pids(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(into_grace_ms));
        kill(suite, SIGTERM);
        const std::optional<int> status = wait_status(suite);
        holder.let_go();
        ASSERT_TRUE(status) << "still running 10 s after the signal";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
        EXPECT_EQ(read_all(err_), "interrupted: stopped golden_setup\n");
        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::directory_iterator{tmp_.path()}) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{}) << "neither its home nor its record may stay";
    }
}

TEST_F(Stopping, AShellSeesTheSignalsStatusAndRepeatedSignalsNeverCutTheCleanUpShort) {
    const std::string tool = noting_tool("trap '' TERM INT HUP");
    const fs::path status_file = scratch_ / "status";
    // The runner alone is signalled (its id is the tool's parent), as `kill -TERM PID` does.
    std::thread shell{[&] {
        run_program("/bin/sh", {"-c", "\"$0\" --exact golden_setup; echo $? >'" + status_file.string() + "'",
                                GOLDEN_VORNIK_EXE},
                    {{"VORNIK_BINARY", tool}, {"PIDS", pids_.string()}});
    }};
    ASSERT_TRUE(wait_for_pids(2));
    const std::string ppid_line = read_all("/proc/" + std::to_string(noted_pids().front()) + "/stat");
    const pid_t suite = std::stoi(ppid_line.substr(ppid_line.rfind(") ") + 4));
    kill(suite, SIGTERM);
    shell.join();
    EXPECT_EQ(read_all(status_file), "143\n");
    expect_all_ended("SIGTERM");

    // The tools ignore requests to end, so the clean-up takes its 300 ms; more signals arrive
    // meanwhile, as from a terminal, a CI runner or `timeout`, which signal the process and its
    // group. None cuts it short, and the status stays the first signal's.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove(pids_);
        // In one round the run is blessing: its last step comes before the line, as a whole run's
        // does at its end (a stopped run is never written into a golden file).
        const bool blessing = round == 1;
        Env env{{"VORNIK_BINARY", tool}};
        if (blessing) env.emplace_back("GOLDEN_BLESS", "1");
        const pid_t second = spawn_suite({"--exact", "golden_setup"}, env);
        ASSERT_TRUE(wait_for_pids(2));
        kill(second, SIGINT);
        kill(-second, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        kill(second, SIGTERM);
        kill(-second, SIGHUP);
        const std::optional<int> status = wait_status(second);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << "status " << *status;
        EXPECT_EQ(unit::without_tool_line(read_all(err_)),
                  std::string{blessing ? "golden files updated: 0\n" : ""} + "interrupted: stopped golden_setup\n");
        EXPECT_TRUE(unit::nothing_left(tmp_.path())) << "a home was left behind";
        expect_all_ended("repeated signals");
    }
}

TEST_F(Stopping, TimeoutOnASuiteWhoseToolsIgnoreTerminateLeavesNothingBehindAndAWholeReport) {
    // Each run names its test's home first, so that the test knows when every test has begun.
    const fs::path homes = scratch_ / "homes";
    const std::string tool = noting_tool(
        "echo \"$HOME\" >>\"$HOMES\"; trap '' TERM INT HUP; case \"$1\" in stop|list) exec \"$STAND_IN\" \"$@\";; esac");
    const auto every_test_begun = [&] {
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
        for (;;) {
            std::istringstream lines{read_all(homes)};
            std::set<std::string> distinct;
            for (std::string line; std::getline(lines, line);) distinct.insert(line);
            if (distinct.size() >= std::stoul(unit::suite_size)) return true;
            if (Clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    // Whatever scenarios the suite holds: every one runs at once, the first by name comes first.
    const std::string first_test{golden::test_positions.front().name};
    struct Case {
        const char* format;
        std::string check;  // a program that reads the report's file and exits 0 when it is whole
    };
    const std::string junit_check =
        "python3 -c \"import sys, xml.etree.ElementTree as E\n"
        "suite = E.parse(sys.argv[1]).getroot().find('testsuite')\n"
        "cases = suite.findall('testcase')\n"
        "names = sorted(c.get('name') for c in cases)\n"
        "failed = [c for c in cases if c.find('failure') is not None]\n"
        "assert len(names) == " + unit::suite_size + " and names[0] == '" + first_test + "', names\n"
        "assert all('interrupted' in c.find('failure').get('message') for c in failed), 'message'\n"
        "assert int(suite.get('failures')) == len(failed) > 0, 'failures'\n"
        "assert int(suite.get('tests')) == " + unit::suite_size + ", 'tests'\n"
        "assert int(suite.get('skipped')) == len([c for c in cases if c.find('skipped') is not None]), 'skipped'\n\"";
    const std::string json_check =
        "python3 -c \"import sys, json\n"
        "events = [json.loads(line) for line in open(sys.argv[1])]\n"
        "started = {e['name'] for e in events if e['type'] == 'test' and e['event'] == 'started'}\n"
        "ended = {e['name'] for e in events if e['type'] == 'test' and e['event'] != 'started'}\n"
        "assert started == ended and len(started) == " + unit::suite_size + ", (started, ended)\n"
        "assert events[-1]['type'] == 'suite' and events[-1]['event'] == 'failed', events[-1]\n"
        "assert events[-1]['passed'] + events[-1]['failed'] == " + unit::suite_size + ", events[-1]\n"
        "assert any('; stopped: the run was interrupted' in e.get('stdout', '') for e in events), 'transcript'\n\"";
    const std::vector<Case> cases{{"pretty", ""}, {"junit", junit_check}, {"json", json_check}};
    // GNU timeout signals the suite, then the group it runs in: each round sees the signal twice.
    // Its time runs out when the test says, by the alarm that ends it, once every test has begun:
    // on a busy machine no fixed time is sure to find them all under way.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string{c.format} + " round " + std::to_string(round));
            fs::remove(pids_);
            fs::remove(homes);
            const pid_t suite = spawn_suite({"-c", "exec timeout -s TERM 300 \"$0\" -Z unstable-options --format " +
                                                       std::string{c.format} + " --test-threads " + unit::suite_size,
                                             GOLDEN_VORNIK_EXE},
                                            {{"VORNIK_BINARY", tool},
                                             {"STAND_IN", VORNIK_EXE},
                                             {"TEST_BOOTSTRAP", "1"},
                                             {"GOLDEN_TRANSCRIPT", "1"},
                                             {"HOMES", homes.string()}},
                                            "/bin/sh");
            // The shell became timeout, whose child is the suite.
            EXPECT_TRUE(every_test_begun());
            kill(suite, SIGALRM);
            const std::optional<int> status = wait_status(suite);
            ASSERT_TRUE(status);
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 124) << "status " << *status;
            EXPECT_TRUE(read_all(err_).starts_with("interrupted: stopped golden_")) << read_all(err_);
            EXPECT_TRUE(unit::nothing_left(tmp_.path())) << "a home was left behind";
            expect_all_ended(c.format);
            if (!c.check.empty() && report_test::tool_available("python3")) {
                EXPECT_TRUE(report_test::accepted_by(c.check, {read_all(out_)})) << read_all(out_);
            }
        }
    }
}

TEST_F(Stopping, AListenerThatSetupLeavesBehindNeverHoldsTheRunAndGoesWithItsTest) {
    const std::string ready = "mkdir -p \"$NQR_HOME/drelby/testid/ready\"; echo READY:testid >&2";
    const std::string listener = "sh -c 'echo $$ >>\"$PIDS\"; exec sleep 300'";
    const std::string quiet = " </dev/null >/dev/null 2>&1";
    const std::string timed_out =
        "failed to run vornik.sh setup testid: Error { kind: TimedOut, message: \"did not finish within 1 s\" }";
    struct Case {
        const char* what;
        std::string start;  // how `setup` starts its listener
        std::string time_limit;
        std::string message;  // golden_setup's failure, or none when it passes
    };
    const std::vector<Case> cases{
        {"holding both pipes", listener + " &", "", ""},
        {"holding both pipes, in a session of its own", "setsid " + listener + " &", "", ""},
        {"the same under a time limit that ends first", "setsid " + listener + " &", "1", timed_out},
        {"the same under a time limit that does not", "setsid " + listener + " &", "30", ""},
        {"quiet, in a session of its own", "setsid " + listener + quiet + " &", "", ""},
        {"quiet, in a session of its own, with its environment changed",
         "env -i PIDS=\"$PIDS\" setsid " + listener + quiet + " &", "", ""},
        {"holding the pipes, its environment changed", "env -i PIDS=\"$PIDS\" setsid " + listener + " &", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(pids_);
        // `stop --all`, the next test with one thread, fails while the listener still runs: a
        // listener the suite can tell apart goes with its test.
        const bool known_by_home = std::string{c.start}.find("env -i") == std::string::npos;
        const std::string check_gone = known_by_home ? "kill -0 $(cat \"$PIDS\") 2>/dev/null && exit 9; exit 0" : "exit 0";
        const std::string tool = fake_tool("case \"$1\" in\n  setup) " + c.start + "\n    until [ -s \"$PIDS\" ]; do sleep 0.01; done\n    " +
                                           ready + ";;\n  stop) " + check_gone + ";;\nesac");
        Env env{{"VORNIK_BINARY", tool}};
        if (!c.time_limit.empty()) env.emplace_back("GOLDEN_TOOL_TIMEOUT", c.time_limit);
        const Clock::time_point began = Clock::now();
        // Bounded from outside too: a listener that held the run would hold this test for good.
        const SuiteRun result = run_program(
            "timeout", {"-s", "KILL", "30", GOLDEN_VORNIK_EXE, "--test-threads", "1", "golden_setup", "golden_stop_all"},
            with_pids(env));
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(8));
        EXPECT_EQ(unit::failure_text(result.out, "golden_setup"), c.message) << result.out;
        EXPECT_NE(result.out.find("test golden_stop_all ... ok\n"), std::string::npos) << result.out;
        EXPECT_EQ(result.status, c.message.empty() ? 0 : 101) << result.out;
        EXPECT_TRUE(unit::nothing_left(tmp_.path())) << "a home was left behind";
        EXPECT_EQ(noted_pids().size(), 1u);
        expect_all_ended(c.what);
    }
}

TEST_F(Stopping, TheTranscriptSaysWhoStoppedARunNextToTheStatusTheSystemGave) {
    const std::string ready = "mkdir -p \"$NQR_HOME/drelby/testid/ready\"; echo READY:testid >&2";
    struct Case {
        const char* what;
        std::string tool;
        Env env;
        std::string ended;
    };
    const std::vector<Case> cases{
        {"the time limit", fake_tool("exec sleep 300"), {{"GOLDEN_TOOL_TIMEOUT", "0.5"}},
         "  ended: signal 15; stopped by the time limit after 0.5 s\n"},
        {"a leftover holding the output", fake_tool("sleep 300 &\n" + ready), {},
         "  ended: exit code 0; its output stayed open after it ended, held by processes it left behind, which were "
         "stopped\n"},
        {"the tool alone", fake_tool(ready), {}, "  ended: exit code 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env env = c.env;
        env.insert(env.end(), {{"VORNIK_BINARY", c.tool}, {"GOLDEN_TRANSCRIPT", "1"}});
        const SuiteRun result = run({"--show-output", "--exact", "golden_setup"}, env);
        EXPECT_NE(result.out.find(c.ended), std::string::npos) << result.out;
    }
}

TEST_F(Stopping, FailFastWithSeveralThreadsEndsSoonAfterTheFirstFailure) {
    // golden_unknown_cmd fails at once; every other direct run of the tool hangs. A thread for
    // each test, so that it starts whatever else the suite holds.
    const std::string tool = noting_tool("case \"$1\" in foobar) exit 0;; esac");
    const Clock::time_point began = Clock::now();
    const SuiteRun result = run({"-Z", "unstable-options", "--fail-fast", "--test-threads", unit::suite_size},
                                with_pids({{"VORNIK_BINARY", tool}, {"TEST_BOOTSTRAP", "1"}}));
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(10)) << "the hanging tools were waited for";
    EXPECT_EQ(result.status, 101);
    EXPECT_NE(result.out.find("test golden_unknown_cmd ... FAILED\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
    expect_all_ended("fail-fast");
}

TEST_F(Stopping, ProcessesATestLeftBehindEndBeforeItsHomeGoesAndTheTestStillPasses) {
    const std::string ready = "mkdir -p \"$NQR_HOME/drelby/testid/ready\"; echo READY:testid >&2";
    // The leftover keeps writing into the home: had the home gone first, it would come back.
    const std::string busy =
        "sh -c 'echo $$ >>\"$PIDS\"; while :; do mkdir -p \"$HOME/busy\"; sleep 0.01; done' </dev/null >/dev/null 2>&1";
    for (const std::string& leftover : {busy + " &", "( trap '' TERM; " + busy + " ) &", "( " + busy + " & )"}) {
        SCOPED_TRACE(leftover);
        fs::remove(pids_);
        // The tool ends once its leftover has noted itself.
        const std::string tool = fake_tool(leftover + "\nuntil [ -s \"$PIDS\" ]; do sleep 0.01; done\n" + ready);
        const Clock::time_point began = Clock::now();
        const SuiteRun result = run({"--exact", "golden_setup"}, with_pids({{"VORNIK_BINARY", tool}}));
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(10));
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_NE(result.out.find("test golden_setup ... ok\n"), std::string::npos) << result.out;
        EXPECT_TRUE(unit::nothing_left(tmp_.path())) << "the leftover outlived the home";
        EXPECT_EQ(noted_pids().size(), 1u);
        expect_all_ended("leftover");
    }
}

TEST_F(Stopping, ToolTimeoutEndsADirectRunAPipelineAndALeftoverHoldingThePipes) {
    const fs::path fake_bash_dir = scratch_ / "bin";
    fs::create_directory(fake_bash_dir);
    std::ofstream{fake_bash_dir / "bash"} << "#!/bin/sh\necho $$ >>\"$PIDS\"\nsleep 300\n";
    fs::permissions(fake_bash_dir / "bash", fs::perms::owner_all);
    const std::string path = fake_bash_dir.string() + ":" + std::getenv("PATH");
    const std::string ready = "mkdir -p \"$NQR_HOME/drelby/testid/ready\"; echo READY:testid >&2";
    struct Case {
        const char* what;
        std::string test;
        std::string tool;
        Env env;
        std::string message;
    };
    const std::vector<Case> cases{
        {"direct", "golden_setup", noting_tool(), {},
         "failed to run vornik.sh setup testid: Error { kind: TimedOut, message: \"did not finish within 0.5 s\" }"},
        {"pipeline", "golden_deliver_no_target", noting_tool(), {{"PATH", path}},
         "deliver_no_target failed: Error { kind: TimedOut, message: \"did not finish within 0.5 s\" }"},
        {"leftover holding the pipes", "golden_setup", noting_tool("", "sleep 300 & echo $! >>\"$PIDS\"\n" + ready), {},
         "failed to run vornik.sh setup testid: Error { kind: TimedOut, message: \"did not finish within 0.5 s\" }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(pids_);
        Env env = c.env;
        env.insert(env.end(), {{"VORNIK_BINARY", c.tool}, {"GOLDEN_TOOL_TIMEOUT", "0.5"}});
        const Clock::time_point began = Clock::now();
        const SuiteRun result = run({"--exact", c.test}, with_pids(env));
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(10));
        EXPECT_EQ(result.status, 101) << result.out;
        EXPECT_EQ(unit::failure_text(result.out, c.test), c.message) << result.out;
        EXPECT_FALSE(noted_pids().empty()) << "the tool never ran";
        expect_all_ended(c.what);
    }

    // A limit that is not reached changes nothing.
    const SuiteRun passing = run({"-q"}, {{"GOLDEN_TOOL_TIMEOUT", "60"}});
    EXPECT_EQ(passing.status, 0) << passing.out;
}

TEST_F(Stopping, ToolTimeoutValuesThatAreNoDurationEndTheRunBeforeAnyTestStarts) {
    for (const char* value : {"abc", "-1", "5s", "1e400", "99999999999999999999", "1000000001", "1.", ".5", " 1",
                              "2,5", "inf"}) {
        SCOPED_TRACE(value);
        const SuiteRun result = run({}, {{"GOLDEN_TOOL_TIMEOUT", value}});
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(unit::failure_text(result.err, "main"),
                  "GOLDEN_TOOL_TIMEOUT is `" + std::string{value} +
                      "`, should be a number of seconds such as 2.5, or 0 for no limit.");
    }
    for (const char* value : {"", "0", "0.000", "1000000000"}) {
        const SuiteRun result = run({"-q"}, {{"GOLDEN_TOOL_TIMEOUT", value}});
        EXPECT_EQ(result.status, 0) << value << "\n" << result.out << result.err;
    }
}

TEST_F(Stopping, TheSuiteItselfAsTheToolEndsTheRunBeforeAnyTestStarts) {
    // Were it run, every test would start the suite again, and each of those again; one test
    // thread and a time limit keep a fault here from taking the machine's processes.
    const fs::path link = scratch_ / "vornik";
    fs::create_symlink(GOLDEN_VORNIK_EXE, link);
    const fs::path suite{GOLDEN_VORNIK_EXE};
    const std::string path = std::string{"/usr/bin:/bin:"} + suite.parent_path().string();
    struct Case {
        const char* what;
        std::string tool;
    };
    for (const Case& c : {Case{"its path", suite.string()}, Case{"a link to it", link.string()},
                          Case{"its bare name on PATH", suite.filename().string()}}) {
        SCOPED_TRACE(c.what);
        const SuiteRun result = run({"--exact", "golden_list_empty"}, {{"VORNIK_BINARY", c.tool},
                                                                      {"PATH", path},
                                                                      {"TEST_THREADS", "1"},
                                                                      {"GOLDEN_TOOL_TIMEOUT", "3"}});
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(unit::failure_text(result.err, "main"),
                  "VORNIK_BINARY is `" + c.tool + "`, should be the tool under test, not this suite itself.");
    }
}

TEST_F(Stopping, ToolsSlowToEndWithListenersInSessionsOfTheirOwnLeaveNothingAfterAStopOrFailFast) {
    // Each run leaves a listener in a session of its own holding its output, and saves its state
    // for a while when asked to end, longer than the stop waits.
    const std::string listener = "setsid sh -c 'echo $$ >>\"$PIDS\"; exec sleep 300' &";
    const std::string tool = noting_tool("trap 'sleep 2; exit 0' TERM\n" + listener +
                                         "\ncase \"$1\" in foobar) exit 0;; esac",
                                         "sleep 300 & wait");
    struct Case {
        const char* what;
        bool fail_fast;
    };
    for (const Case& c : {Case{"SIGTERM mid-run", false}, Case{"fail-fast", true}}) {
        SCOPED_TRACE(c.what);
        fs::remove(pids_);
        const Clock::time_point began = Clock::now();
        // Every test at once, so that foobar's run is under way whatever the others do.
        std::vector<std::string> args{"-q", "--test-threads", unit::suite_size};
        if (c.fail_fast) args.insert(args.end(), {"-Z", "unstable-options", "--fail-fast"});
        const pid_t suite = spawn_suite(args, {{"VORNIK_BINARY", tool}, {"TEST_BOOTSTRAP", "1"}});
        if (!c.fail_fast) {
            // Every listener and every tool but foobar's, which ended, have noted themselves: every
            // test's first run is under way.
            const bool under_way = wait_for_pids(2 * golden::test_positions.size() - 1);
            kill(suite, SIGTERM);
            EXPECT_TRUE(under_way);
        }
        const std::optional<int> status = wait_status(suite);
        ASSERT_TRUE(status) << "still running";
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(c.fail_fast ? 8 : 5));
        if (c.fail_fast) {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 101) << "status " << *status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
        }
        EXPECT_FALSE(noted_pids().empty());
        EXPECT_TRUE(unit::nothing_left(tmp_.path())) << "a home was left behind";
        expect_all_ended(c.what);
    }
}

TEST_F(Stopping, AnInterruptedReportAtAnyMomentListsEveryTestOnceWithCountsToMatch) {
    // Tools that take 0 to 40 ms, so that tests end while the stop begins.
    const std::string tool = fake_tool("echo $$ >>\"$PIDS\"\nsleep 0.0$(( $$ % 5 ))\nexec \"$STAND_IN\" \"$@\"");
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> delay_ms{0, 40};
    for (int round = 0; round < 60; ++round) {
        const bool junit = round % 3 != 2;
        SCOPED_TRACE(std::string{junit ? "junit" : "json"} + " round " + std::to_string(round));
        fs::remove(pids_);
        const pid_t suite = spawn_suite({"-Z", "unstable-options", "--format", junit ? "junit" : "json",
                                         "--test-threads", std::to_string(1 + round % 4)},
                                        {{"VORNIK_BINARY", tool}, {"STAND_IN", VORNIK_EXE}, {"TEST_BOOTSTRAP", "1"}});
        // From the first run on, the suite handles the signal: a moment after it, at random.
        ASSERT_TRUE(wait_for_pids(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
        kill(suite, SIGTERM);
        const std::optional<int> status = wait_status(suite);
        ASSERT_TRUE(status);
        const std::string report = read_all(out_);
        EXPECT_EQ(junit ? junit_problems(report) : json_problems(report), "") << report;
        EXPECT_TRUE(unit::nothing_left(tmp_.path())) << "a home was left behind";
    }
}

TEST_F(Stopping, ProcessesOurToolsDetachInAnyWayEndWithTheSuite) {
    // A daemon that notes itself and waits, started with an emptied environment: neither the
    // suite's mark nor HOME reaches it.
    const fs::path daemon = scratch_ / "daemon.sh";
    std::ofstream{daemon} << "echo $$ >>\"$1\"\nexec sleep 300\n";
    const fs::path alive = scratch_ / "alive";
    const std::string start = "env -i /bin/sh \"$0\" \"$1\"";
    const std::string quiet = " </dev/null >/dev/null 2>&1";
    struct Case {
        const char* what;
        std::string detach;  // run by the tool with the daemon's script and PIDS as $0 and $1
        bool holds_output;
    };
    const std::vector<Case> cases{
        {"a new session", "setsid sh -c '" + start + quiet + " &'", false},
        {"a new session and a double fork", "setsid sh -c '(" + start + quiet + " &)'", false},
        {"a new group and a double fork", "sh -c 'set -m; (" + start + quiet + " &)'", false},
        {"a new session, holding the run's output", "setsid sh -c '" + start + " &'", true},
    };
    // Each run first notes which daemons of the runs before it still live, then starts its own
    // and goes on once it has noted itself, however long that takes on a busy machine.
    const std::string prelude =
        "for pid in $(cat \"$PIDS\" 2>/dev/null); do kill -0 $pid 2>/dev/null && echo $pid >>\"$ALIVE\"; done\n"
        "before=$(cat \"$PIDS\" 2>/dev/null | wc -l)\n";
    const std::string wait_for_daemon =
        "\nwhile [ \"$(cat \"$PIDS\" 2>/dev/null | wc -l)\" -le \"$before\" ]; do sleep 0.01; done\n"
        "exec \"$STAND_IN\" \"$@\"";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(pids_);
        fs::remove(alive);
        const std::string tool = fake_tool(prelude + c.detach + " \"" + daemon.string() + "\" \"$PIDS\"" + wait_for_daemon);
        const SuiteRun result =
            run({"-q", "--test-threads", "1", "golden_setup", "golden_stop_nonexistent"},
                with_pids({{"VORNIK_BINARY", tool}, {"STAND_IN", VORNIK_EXE}, {"ALIVE", alive.string()}}));
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        const std::vector<pid_t> daemons = noted_pids();
        EXPECT_EQ(daemons.size(), 2u);
        for (const pid_t pid : daemons) {
            EXPECT_TRUE(ended(pid)) << "process " << pid << " outlived the suite";
            kill(pid, SIGKILL);
        }
        if (c.holds_output) {
            // Said to be stopped when its run ended, and it was: the next run never sees it.
            EXPECT_EQ(read_all(alive), "");
            EXPECT_NE(result.err.find("golden_setup: "), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(" held its output open; they were stopped\n"), std::string::npos) << result.err;
        } else {
            EXPECT_EQ(result.err, "");
        }
        EXPECT_TRUE(unit::nothing_left(tmp_.path())) << "a home was left behind";
    }
}

TEST_F(Stopping, ProcessesTheSuiteInheritedThroughExecAreNotItsOwn) {
    const fs::path helper_file = scratch_ / "helper";
    const fs::path first_out = scratch_ / "first";
    // A tool that takes a while, so that an interruption finds tests running.
    const std::string tool = fake_tool("echo $$ >>\"$PIDS\"\nsleep 0.3\nexec \"$STAND_IN\" \"$@\"");
    const Env env{{"VORNIK_BINARY", tool}, {"STAND_IN", VORNIK_EXE}, {"HELPER", helper_file.string()}};
    struct Case {
        const char* what;
        bool interrupted;
    };
    // An entrypoint script's helper, started before the suite takes the script's place.
    for (const Case& c : {Case{"the suite ends", false}, Case{"the suite is interrupted", true}}) {
        SCOPED_TRACE(c.what);
        fs::remove(pids_);
        const pid_t suite =
            spawn_suite({"-c", "sleep 300 & echo $! >\"$HELPER\"; exec \"$0\" -q", GOLDEN_VORNIK_EXE}, env, "/bin/sh");
        if (c.interrupted) {
            ASSERT_TRUE(wait_for_pids(1));
            kill(suite, SIGTERM);
        }
        const std::optional<int> status = wait_status(suite);
        ASSERT_TRUE(status);
        if (c.interrupted) {
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
        } else {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << read_all(out_) << read_all(err_);
        }
        const pid_t helper = std::stoi(read_all(helper_file));
        EXPECT_FALSE(ended(helper)) << "the suite stopped the helper it inherited";
        kill(helper, SIGKILL);
        waitpid(helper, nullptr, 0);
        EXPECT_TRUE(unit::nothing_left(tmp_.path())) << "a home was left behind";
        expect_all_ended(c.what);
    }

    // Two suites, the first inherited by the second: the second's end leaves the first running.
    fs::remove(pids_);
    const pid_t suites = spawn_suite({"-c",
                                      "\"$0\" -q --test-threads 1 >\"$FIRST\" 2>&1 & echo $! >\"$HELPER\"; "
                                      "exec \"$0\" -q --exact golden_stop_all",
                                      GOLDEN_VORNIK_EXE},
                                     {env[0], env[1], env[2], {"FIRST", first_out.string()}}, "/bin/sh");
    const std::optional<int> status = wait_status(suites);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << read_all(out_) << read_all(err_);
    const pid_t first = std::stoi(read_all(helper_file));
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
    while (!ended(first) && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    waitpid(first, nullptr, WNOHANG);
    EXPECT_NE(read_all(first_out).find("test result: ok. " + unit::suite_size + " passed;"), std::string::npos)
        << read_all(first_out);
    EXPECT_TRUE(unit::nothing_left(tmp_.path())) << "a home was left behind";
}

TEST_F(Stopping, AnInterruptionDuringADeepHomesRemovalEndsWithTheSignalAndLeavesNothing) {
    // The setup leaves a home 10,100 folders deep (a chain of a hundred, wrapped a hundred times),
    // then waits or ends. Waiting, the stop's release removes the home on its own small thread;
    // ending, the signal comes while the test's own removal runs or just before.
    const std::string deep =
        "cd \"$HOME\" || exit 1\n"
        "step=d; i=1; while [ $i -lt 100 ]; do step=$step/d; i=$((i+1)); done\n"
        "mkdir -p tree/$step || exit 1\n"
        "i=1; while [ $i -lt 100 ]; do mkdir -p new/$step && mv tree new/$step/tree && mv new tree || exit 1; i=$((i+1)); done\n"
        "echo $$ >>\"$PIDS\"\n"
        "[ \"$WAIT\" = yes ] && exec sleep 300\n"
        "exit 0";
    const std::string tool = fake_tool(deep);
    struct Case {
        bool waits;
        int after_ms;
    };
    for (const Case& c : {Case{true, 0}, Case{true, 300}, Case{false, 0}, Case{false, 20}, Case{false, 150}}) {
        SCOPED_TRACE(std::string{c.waits ? "while the tool waits, " : "as the test ends, "} +
                     std::to_string(c.after_ms) + " ms after");
        fs::remove(pids_);
        const pid_t suite =
            spawn_suite({"--exact", "golden_setup"}, {{"VORNIK_BINARY", tool}, {"WAIT", c.waits ? "yes" : "no"}});
        ASSERT_TRUE(wait_for_pids(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.after_ms));
        kill(suite, SIGTERM);
        // Removing ten thousand folders is slow on a loaded machine: the bound only tells an end
        // from a hang.
        const std::optional<int> status = wait_status(suite, std::chrono::seconds(60));
        ASSERT_TRUE(status) << "still running 60 s after the signal";
        // A test that ended before the signal passed; its run then ends by the signal all the same,
        // or, had it ended first, by itself.
        EXPECT_TRUE((WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) || (WIFEXITED(*status) && WEXITSTATUS(*status) == 0))
            << "status " << *status << "\n" << read_all(err_);
        if (c.waits) {
            EXPECT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
            EXPECT_EQ(read_all(err_), "interrupted: stopped golden_setup\n");
        }
        EXPECT_TRUE(unit::nothing_left(tmp_.path())) << "neither its home nor its record may stay";
        expect_all_ended("the tool");
    }
}

TEST_F(Stopping, AnOutputHeldOutOfReachIsSaidToBeSoNotStopped) {
    // The tool hands its output to a process the suite can neither find nor stop, and ends.
    const fs::path socket_path = scratch_ / "holder";
    const std::string tool = fake_tool(
        "python3 -c 'import socket, sys\n"
        "s = socket.socket(socket.AF_UNIX)\n"
        "s.connect(sys.argv[1])\n"
        "socket.send_fds(s, [b\"x\"], [1, 2])' \"$HOLDER\"\n"
        "mkdir -p \"$NQR_HOME/drelby/testid/ready\"; echo READY:testid >&2");
    OutsideHolder holder{socket_path};
    const SuiteRun result =
        run({"--exact", "golden_setup"}, {{"VORNIK_BINARY", tool}, {"HOLDER", socket_path.string()}});
    holder.let_go();
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "golden_setup: \"" + tool +
                              "\" \"setup\" \"testid\" ended, but processes it left behind held its output open; they "
                              "were out of reach, and its output was read no further\n");
}

TEST_F(Stopping, ARunThatStartsNoToolLeavesAnInheritedHelperAlone) {
    const fs::path helper_file = scratch_ / "helper";
    const std::string tool = fake_tool("echo started >>\"$PIDS\"\nexec \"$STAND_IN\" \"$@\"");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Env env;
    };
    const std::vector<Case> cases{
        {"--list", {"--list"}, {}},
        {"--help", {"--help"}, {}},
        {"a filter that selects nothing", {"--exact", "no_such_test"}, {}},
        // More shards than the suite could hold tests, so the last is empty whatever scenarios and cases exist.
        {"an empty shard", {}, {{"TEST_TOTAL_SHARDS", "100000"}, {"TEST_SHARD_INDEX", "99999"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(pids_);
        Env env{{"VORNIK_BINARY", tool}, {"STAND_IN", VORNIK_EXE}, {"HELPER", helper_file.string()}};
        env.insert(env.end(), c.env.begin(), c.env.end());
        std::vector<std::string> args{"-c", "sleep 300 & echo $! >\"$HELPER\"; exec \"$0\" \"$@\"", GOLDEN_VORNIK_EXE};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const pid_t suite = spawn_suite(args, env, "/bin/sh");
        const std::optional<int> status = wait_status(suite);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << read_all(out_) << read_all(err_);
        EXPECT_EQ(read_all(pids_), "") << "a tool was started";
        const pid_t helper = std::stoi(read_all(helper_file));
        EXPECT_FALSE(ended(helper)) << "the suite stopped the helper it inherited";
        kill(helper, SIGKILL);
        waitpid(helper, nullptr, 0);
    }
}

TEST_F(Stopping, ALeftoverThatJoinsTheSuitesGroupOrAnInheritedOneIsStoppedAloneWithTheSuite) {
    const fs::path helper_file = scratch_ / "helper";
    // The tool's list leaves a process (a double fork) that joins the group of the process named
    // by $JOIN_OF: the suite ($PPID of the tool) or the inherited helper. Marked, it keeps the
    // suite's environment and lets go of the output; unmarked, it empties its environment and
    // holds the output.
    const std::string tool = fake_tool(
        "if [ \"$1\" = list ]; then\n"
        "  if [ \"$JOIN\" = suite ]; then of=$PPID; else of=$(cat \"$HELPER\"); fi\n"
        "  python3 -c 'import os, sys\n"
        "if os.fork() == 0:\n"
        "    if os.fork() == 0:\n"
        "        os.setpgid(0, os.getpgid(int(sys.argv[1])))\n"
        "        with open(sys.argv[3], \"a\") as noted: noted.write(str(os.getpid()) + \"\\n\")\n"
        "        if sys.argv[2] == \"marked\":\n"
        "            quiet = os.open(\"/dev/null\", os.O_RDWR)\n"
        "            for fd in (0, 1, 2): os.dup2(quiet, fd)\n"
        "            os.execv(\"/bin/sleep\", [\"sleep\", \"300\"])\n"
        "        os.execve(\"/bin/sleep\", [\"sleep\", \"300\"], {})\n"
        "    os._exit(0)\n"
        "os.wait()' \"$of\" \"$HOW\" \"$PIDS\"\n"
        "fi\n"
        "exec \"$STAND_IN\" \"$@\"");
    struct Case {
        const char* join;
        const char* how;
    };
    for (const Case& c : {Case{"suite", "marked"}, Case{"suite", "unmarked"}, Case{"helper", "marked"},
                          Case{"helper", "unmarked"}}) {
        SCOPED_TRACE(std::string{c.how} + " leftover joining the group of the " + c.join);
        fs::remove(pids_);
        const Env env{{"VORNIK_BINARY", tool}, {"STAND_IN", VORNIK_EXE}, {"HELPER", helper_file.string()},
                      {"JOIN", c.join},         {"HOW", c.how}};
        // The helper leads a group of its own in the suite's session, so that a process may join it.
        const pid_t suite = spawn_suite(
            {"-c",
             "python3 -c 'import os; os.setpgid(0, 0); os.execv(\"/bin/sleep\", [\"sleep\", \"300\"])' & "
             "echo $! >\"$HELPER\"; exec \"$0\" --exact golden_list_empty",
             GOLDEN_VORNIK_EXE},
            env, "/bin/sh");
        const std::optional<int> status = wait_status(suite);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
        const pid_t helper = std::stoi(read_all(helper_file));
        const std::vector<pid_t> leftovers = noted_pids();
        ASSERT_EQ(leftovers.size(), 1u);
        EXPECT_TRUE(ended(leftovers.front())) << "the leftover outlived the suite";
        EXPECT_FALSE(ended(helper)) << "the inherited helper was stopped with it";
        kill(leftovers.front(), SIGKILL);
        kill(helper, SIGKILL);
        waitpid(helper, nullptr, 0);
        const std::string err = read_all(err_);
        if (std::string{c.how} == "unmarked") {
            EXPECT_NE(err.find(" held its output open; they were stopped\n"), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
        EXPECT_TRUE(unit::nothing_left(tmp_.path())) << "a home was left behind";
    }
}

TEST_F(Stopping, ASuiteStartedWithChildSignalsIgnoredRunsItsToolsAsUsual) {
    // Ignored SIGCHLD and SIGINT survive exec, as from a parent or a shell's background job. The
    // suite takes SIGCHLD back, and leaves SIGINT ignored as its caller chose: its tools inherit
    // both as the suite has them.
    const fs::path ignored = scratch_ / "ignored";
    const std::string tool =
        fake_tool("grep SigIgn /proc/self/status >\"$IGNORED\"\nexec \"$STAND_IN\" \"$@\"");
    const SuiteRun result =
        run_program("/bin/bash", {"-c", "trap '' CHLD INT; exec \"$0\" -q", GOLDEN_VORNIK_EXE},
                    {{"VORNIK_BINARY", tool}, {"STAND_IN", VORNIK_EXE}, {"IGNORED", ignored.string()}});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("test result: ok. " + unit::suite_size + " passed;"), std::string::npos) << result.out;
    const std::string line = read_all(ignored);
    ASSERT_TRUE(line.starts_with("SigIgn:\t")) << line;
    const unsigned long long mask = std::stoull(line.substr(8), nullptr, 16);
    EXPECT_EQ(mask & (1ULL << (SIGCHLD - 1)), 0u) << line;
    EXPECT_NE(mask & (1ULL << (SIGINT - 1)), 0u) << line;
}

}  // namespace
