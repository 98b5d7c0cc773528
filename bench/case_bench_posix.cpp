// Case files, measured: what finding and parsing 1,000 of them adds to a run's start and to
// --list; a one-step case beside the same check written as a C++ scenario; and 1,000 one-step
// cases beside their floor, the same tool processes started directly, as many at once
// as the suite runs tests. Prints the figures; asserts nothing.
//
// Usage: case_bench SUITE TOOL (SUITE is golden_vornik_scratch_root, TOOL the stand-in).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "quiet_start_posix.hpp"
#include "scenario/case_discovery.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    environment.insert(environment.end(), extra_env.begin(), extra_env.end());
    const pid_t pid = bench::start_quietly(args, environment);
    if (pid < 0) {
        std::perror("posix_spawnp");
        std::exit(2);
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

double seconds_of(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    const Clock::time_point started = Clock::now();
    const int status = wait_for(spawn(args, env));
    const double taken = std::chrono::duration<double>(Clock::now() - started).count();
    if (status != 0) {
        std::fprintf(stderr, "%s ended with %d\n", args[0].c_str(), status);
        std::exit(2);
    }
    return taken;
}

// Processor time, user and system, of this process or of its waited-for children and theirs.
double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void write(const fs::path& file, const std::string& text) { std::ofstream{file, std::ios::binary} << text; }

// Runs `a` and `b` in turns, `rounds` times each, and gives the median of each.
std::pair<double, double> side_by_side(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                       const std::vector<std::string>& env, int rounds) {
    std::vector<double> first;
    std::vector<double> second;
    for (int i = 0; i < rounds; ++i) {
        first.push_back(seconds_of(a, env));
        second.push_back(seconds_of(b, env));
    }
    return {median(first), median(second)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: case_bench SUITE TOOL\n");
        return 2;
    }
    const std::string suite = argv[1];
    const std::string tool = argv[2];
    const fs::path root = fs::temp_directory_path() / ("case-bench-" + std::to_string(::getpid()));
    const fs::path cases = root / "tests/cases";
    fs::create_directories(cases);
    fs::create_directories(root / "tests/golden/vornik");
    for (const char* name : {"list_empty.exitcode", "deliver_no_target.exitcode"}) {
        write(root / "tests/golden/vornik" / name, std::string{name}.starts_with("list") ? "0\n" : "1\n");
    }
    write(root / "tests/golden/vornik/list_empty.stdout", "IDENTITY\tSTATUS\n");
    const std::vector<std::string> env{"SCRATCH_PROJECT_ROOT=" + root.string(), "VORNIK_BINARY=" + tool};
    constexpr int rounds = 21;

    // Finding and parsing at start: in the process, and as --list sees it.
    const std::string one_case =
        "# A case\n\nProse.\n\n```console\n? capture [ID] [a-z0-9]+\n$ vornik setup testid\n? stderr\nREADY:[ID]\n"
        "$ vornik list\nIDENTITY\tSTATUS\n[ID]\tonline\n```\n";
    const auto empty_list = median([&] {
        std::vector<double> runs;
        for (int i = 0; i < rounds; ++i) runs.push_back(seconds_of({suite, "--list"}, env));
        return runs;
    }());
    char name[32];
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(name, sizeof name, "zz_%04d.case.md", i);
        write(cases / name, one_case);
    }
    std::vector<double> found;
    for (int i = 0; i < rounds; ++i) {
        const Clock::time_point started = Clock::now();
        const auto discovered = golden::find_cases(cases);
        found.push_back(std::chrono::duration<double>(Clock::now() - started).count());
        if (discovered.size() != 1000) return 2;
    }
    const auto full_list = median([&] {
        std::vector<double> runs;
        for (int i = 0; i < rounds; ++i) runs.push_back(seconds_of({suite, "--list"}, env));
        return runs;
    }());
    std::printf("finding and parsing 1,000 case files: %.2f ms in the process; --list %.2f ms with them, "
                "%.2f ms without (+%.2f ms)\n",
                median(found) * 1e3, full_list * 1e3, empty_list * 1e3, (full_list - empty_list) * 1e3);

    // One step, as a case and as the scenario with the same checks, side by side.
    fs::remove_all(cases);
    fs::create_directories(cases);
    write(cases / "list_case.case.md", "```console\n$ vornik list\nIDENTITY\tSTATUS\n? stderr contains No online\n```\n");
    write(cases / "deliver_case.case.md",
          "```console\n$ echo 'msg' | vornik deliver nosuchid fromid\n? stderr contains NO_PERCH:nosuchid\n? status 1\n```\n");
    const auto [list_case, list_scenario] =
        side_by_side({suite, "--exact", "golden_list_case"}, {suite, "--exact", "golden_list_empty"}, env, rounds);
    std::printf("one step, `vornik list`: case %.2f ms, C++ scenario %.2f ms (ratio %.3f; plain words run the "
                "tool directly in both)\n",
                list_case * 1e3, list_scenario * 1e3, list_case / list_scenario);
    const auto [deliver_case, deliver_scenario] = side_by_side(
        {suite, "--exact", "golden_deliver_case"}, {suite, "--exact", "golden_deliver_no_target"}, env, rounds);
    std::printf("one step, a delivery pipeline (both through bash): case %.2f ms, C++ scenario %.2f ms (ratio %.3f)\n",
                deliver_case * 1e3, deliver_scenario * 1e3, deliver_case / deliver_scenario);

    // 1,000 one-step cases beside their floor.
    fs::remove_all(cases);
    fs::create_directories(cases);
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(name, sizeof name, "zz_%04d.case.md", i);
        write(cases / name, "```console\n$ vornik list\nIDENTITY\tSTATUS\n? stderr contains No online\n```\n");
    }
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const fs::path homes = root / "homes";
    std::vector<double> floor_runs;
    std::vector<double> suite_runs;
    // Processor time as well: on a shared machine it moves less with the others' load than the
    // wall clock does.
    std::vector<double> floor_cpu;
    std::vector<double> suite_cpu;
    for (int round = 0; round < 9; ++round) {
        fs::remove_all(homes);
        const double floor_cpu_before = cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN);
        const Clock::time_point started = Clock::now();
        // As many starters as the suite has workers, each making a home, starting the tool in it
        // with the five variables a case's run gets, and waiting for it before taking the next:
        // the same parallelism as the suite's, its starts included.
        std::atomic<int> next{0};
        std::vector<std::thread> starters;
        for (unsigned lane = 0; lane < threads; ++lane) {
            starters.emplace_back([&] {
                for (int i; (i = next.fetch_add(1)) < 1000;) {
                    const fs::path home = homes / std::to_string(i);
                    fs::create_directories(home);
                    (void)wait_for(spawn({tool, "list"}, {"HOME=" + home.string(), "USERPROFILE=" + home.string(),
                                                          "NQR_HOME=" + (home / ".nqr").string(), "VORNIK=" + tool,
                                                          "LIVE=" + tool + " live"}));
                }
            });
        }
        for (std::thread& starter : starters) starter.join();
        floor_runs.push_back(std::chrono::duration<double>(Clock::now() - started).count());
        floor_cpu.push_back(cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN) - floor_cpu_before);
        const double suite_cpu_before = cpu_seconds(RUSAGE_CHILDREN);
        suite_runs.push_back(seconds_of({suite, "golden_zz_"}, env));
        suite_cpu.push_back(cpu_seconds(RUSAGE_CHILDREN) - suite_cpu_before);
    }
    std::printf("1,000 one-step cases: %.0f ms; their floor (the same tool processes, started from %u "
                "threads, each in a fresh home): %.0f ms (ratio %.3f)\n",
                median(suite_runs) * 1e3, threads, median(floor_runs) * 1e3, median(suite_runs) / median(floor_runs));
    // Best of the rounds: other work on the machine only ever adds to a run.
    const double best_suite = *std::min_element(suite_runs.begin(), suite_runs.end());
    const double best_floor = *std::min_element(floor_runs.begin(), floor_runs.end());
    std::printf("  best of %zu: %.0f ms beside %.0f ms (ratio %.3f)\n", suite_runs.size(), best_suite * 1e3,
                best_floor * 1e3, best_suite / best_floor);
    std::printf("  processor time, user and system: %.0f ms beside the floor's %.0f ms (ratio %.3f)\n",
                median(suite_cpu) * 1e3, median(floor_cpu) * 1e3, median(suite_cpu) / median(floor_cpu));
    fs::remove_all(root);
    return 0;
}
