// Runs every benchmark side by side with its floor and prints the medians and ratios. Each
// process runs with its standard streams on /dev/null; wall time is taken around spawn and
// wait, peak memory is the largest resident set in the process's tree (wait4's usage).
#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "quiet_start_posix.hpp"

// run_once copies this list for each child, so the variables main removes at its start are absent
// from the benchmarks as well.
extern char** environ;

namespace {

struct Command {
    // The key under which samples are pooled, figures stored and ratios looked up, so it must be
    // unique across all groups. Two commands sharing one would be merged into a single row.
    std::string label;
    std::vector<std::string> argv;
    int expected_status = 0;
    std::vector<std::string> env = {};  // "NAME=value" on top of the driver's environment
};

struct Figures {
    double wall_ms = 0;
    double cpu_ms = 0;  // user and system time of the process tree: steadier than wall on a busy machine
    double peak_mib = 0;
    bool ok = true;  // every run ended with the expected status
};

// An odd number gives the median a true middle: the third of five sorted values.
constexpr int repetitions = 5;

struct Sample {
    double wall_ms;
    double cpu_ms;
    double peak_mib;
    bool ok;
};

// Starts the command, waits for it and turns the kernel's usage record into milliseconds and MiB.
// A failed start or wait yields zeros with ok false, which measure carries into the table and main
// into the exit status.
Sample run_once(const Command& command) {
    // The command's own entries go in front of the inherited ones, as a lookup like glibc's getenv
    // takes the first match when a name occurs twice. The list is complete before the clock
    // starts, so copying it is not timed.
    std::vector<std::string> environment = command.env;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = bench::start_quietly(command.argv, environment);
    if (pid < 0) return {0, 0, 0, false};
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        // A signal may interrupt the wait while the child still runs, so EINTR means waiting
        // again; any other error ends the sample.
        if (errno != EINTR) return {0, 0, 0, false};
    }
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - started;
    // A child killed by a signal has no exit status and counts as not ok, whatever status was
    // expected.
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == command.expected_status;
    const auto ms = [](const timeval& time) { return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3; };
    // Linux reports ru_maxrss in KiB, hence the division: 65536 becomes 64 MiB. The usage covers
    // the child and those of its descendants that were waited for.
    return {wall.count(), ms(usage.ru_utime) + ms(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024.0, ok};
}

// Sorts its own copy, so the caller's order is untouched. The list must not be empty; with an even
// count the upper of the two middle values is taken.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the commands in turns, reversing the order every other turn so that none always
// follows the same neighbour; one unmeasured turn first warms the caches.
std::map<std::string, Figures> measure(const std::vector<Command>& group) {
    for (const auto& command : group) (void)run_once(command);
    std::map<std::string, std::vector<Sample>> samples;
    for (int turn = 0; turn < repetitions; ++turn) {
        std::vector<const Command*> order;
        for (const auto& command : group) order.push_back(&command);
        if (turn % 2 == 1) std::reverse(order.begin(), order.end());
        // Each command runs once per turn, so a slow spell of the machine is spread over the whole
        // group instead of hitting one command's runs.
        for (const Command* command : order) samples[command->label].push_back(run_once(*command));
    }
    std::map<std::string, Figures> figures;
    for (const auto& [label, runs] : samples) {
        std::vector<double> walls;
        std::vector<double> cpus;
        std::vector<double> peaks;
        bool ok = true;
        for (const Sample& sample : runs) {
            walls.push_back(sample.wall_ms);
            cpus.push_back(sample.cpu_ms);
            peaks.push_back(sample.peak_mib);
            ok = ok && sample.ok;
        }
        // The three medians are taken separately, so one row may join the wall time of one run
        // with the peak of another. A single run with an unexpected status marks the whole label.
        figures[label] = {median(walls), median(cpus), median(peaks), ok};
    }
    return figures;
}

std::string cpu_model() {
    std::ifstream info{"/proc/cpuinfo"};
    for (std::string line; std::getline(info, line);) {
        // The line reads "model name", a tab, a colon, a space and the model, so the text starts
        // two places after the colon. On processors whose listing has no such line the loop ends
        // and the fallback is returned.
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown CPU";
}

// Counts the processors this process may run on, not those of the machine: pinned to 2 of 8, it
// gives 2. If the affinity cannot be read, it gives 1.
std::size_t lanes() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<std::size_t>(CPU_COUNT(&set));
    }
    return 1;
}

struct Table {
    std::map<std::string, Figures> figures;
    // The map sorts by label, so this list remembers the order in which commands were added, for
    // printing. add fills both, which is why the lookup with at() in print_figures finds each
    // label.
    std::vector<std::string> order;

    void add(const std::vector<Command>& group) {
        // The group is measured as a unit, so a command and the floor it is compared with belong
        // in the same call; otherwise their runs would not alternate.
        for (auto& [label, value] : measure(group)) figures[label] = value;
        for (const auto& command : group) order.push_back(command.label);
    }

    void print_figures() const {
        std::printf("%-44s %10s %10s %10s\n", "command", "wall ms", "cpu ms", "peak MiB");
        for (const auto& label : order) {
            const Figures& f = figures.at(label);
            std::printf("%-44s %10.1f %10.1f %10.1f%s\n", label.c_str(), f.wall_ms, f.cpu_ms, f.peak_mib,
                        f.ok ? "" : "   (unexpected exit status)");
        }
    }
};

// One ratio line: the measured figure, its target (none: for information) and the verdict.
void ratio_line(const std::string& what, double measured, double target) {
    // A target of 0 stands for none and prints a dash without a verdict. A figure equal to its
    // target counts as met.
    if (target > 0) {
        std::printf("%-62s %8.2f %8.2f   %s\n", what.c_str(), measured, target,
                    measured <= target ? "met" : "NOT MET");
    } else {
        std::printf("%-62s %8.2f %8s\n", what.c_str(), measured, "-");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // An optional word picks the groups to run: suite, runner, capture, flood or start.
    const std::string only = argc > 1 ? argv[1] : "";
    // Without a word each group is wanted; a word that matches none runs nothing and leaves the
    // table empty.
    const auto wanted = [&](const char* group) { return only.empty() || only == group; };
    // The runner's benchmarks must see its defaults.
    for (const char* name : {"TEST_THREADS", "TEST_NOCAPTURE", "TEST_SHUFFLE", "TEST_BACKTRACE", "GOLDEN_OUTPUT_LIMIT",
                             "GOLDEN_TRANSCRIPT", "GOLDEN_BLESS", "VORNIK_BINARY"}) {
        ::unsetenv(name);
    }
    const std::string bench = BENCH_DIR;
    const std::string golden = GOLDEN_VORNIK_EXE;
    const std::string tool = VORNIK_EXE;
    const std::string writer = bench + "/stream_writer";
    const std::string lane_count = std::to_string(lanes());

    utsname system{};
    ::uname(&system);
    std::printf("machine: %s, %zu logical processors, %s %s\n", cpu_model().c_str(), lanes(), system.sysname,
                system.release);
    std::printf("medians of %d runs, measured in turns; peak = largest resident set in the process tree\n\n",
                repetitions);

    Table table;
    // Labels used again for the ratios are kept in variables, because at() throws when a label
    // differs by even one character from the one measured.
    const std::string suite = "golden_vornik (9 tests)";
    const std::string suite_floor = "floor: the suite's processes, all at once";
    if (wanted("suite")) table.add({{suite, {golden}}, {suite_floor, {bench + "/suite_floor", tool}}});

    const std::string quiet = "runner, 10,000 trivial tests";
    const std::string noisy = "runner, 10,000 tests printing 1 KiB, 1% failing";
    const std::string threads = "floor: 10,000 threads, " + lane_count + " lanes";
    const std::string gtest = "GoogleTest, 10,000 trivial tests";
    // The noisy program contains failing tests, so 101 is its expected status and 0 would be
    // marked as unexpected. The thread floor is given the number of usable processors as its lane
    // count.
    if (wanted("runner")) table.add({{quiet, {bench + "/runner_scale"}},
               {noisy, {bench + "/runner_scale_noisy"}, 101},
               {threads, {bench + "/thread_floor", "10000", lane_count}},
               {gtest, {bench + "/gtest_scale"}}});

    for (const int mib : {64, 256}) {
        const std::string size = std::to_string(mib);
        if (wanted("capture")) table.add({{"run_captured, 2 x " + size + " MiB", {bench + "/capture_run", writer, size}},
                   {"floor: two reader threads, 2 x " + size + " MiB", {bench + "/capture_floor", writer, size}}});
    }

    // A failing test whose tool floods its standard output, beside two readers that discard
    // the same bytes: a program that does nothing else, and the suite itself with an output
    // limit of one byte. The suite's baseline is the same test with the stand-in.
    const std::string flood_tool = bench + "/flood_tool";
    const std::string baseline = "golden_list_empty, stand-in (baseline)";
    const std::vector<std::pair<std::string, std::string>> floods = {{"20 MB", "20000000"}, {"1 GiB", "1073741824"}};
    // These three build the labels for both the measuring loop and the ratio loop, so the two
    // cannot drift apart.
    const auto flooded = [](const std::string& size) { return "golden_list_empty, tool prints " + size; };
    const auto discarded = [](const std::string& size) { return "floor: one reader discarding " + size; };
    const auto suite_discarding = [](const std::string& size) { return "floor: the same, keeping 1 byte of " + size; };
    if (wanted("flood")) {
        std::vector<Command> group{{baseline, {golden, "--exact", "golden_list_empty"}}};
        for (const auto& [size, bytes] : floods) {
            // The tool is swapped and its volume chosen through the environment, so all the suite
            // runs in this group use the same arguments. They expect 101, the failing test, while
            // the plain reader started below expects 0.
            const std::vector<std::string> env{"VORNIK_BINARY=" + flood_tool, "FLOOD_BYTES=" + bytes};
            group.push_back({flooded(size), {golden, "--exact", "golden_list_empty"}, 101, env});
            std::vector<std::string> one_byte = env;
            // The one-byte variant differs from the run before it in this entry alone, so the
            // ratio between the two shows what keeping the output costs.
            one_byte.push_back("GOLDEN_OUTPUT_LIMIT=1");
            group.push_back({suite_discarding(size), {golden, "--exact", "golden_list_empty"}, 101, one_byte});
            group.push_back({discarded(size), {bench + "/flood_floor", flood_tool}, 0, {"FLOOD_BYTES=" + bytes}});
        }
        table.add(group);
    }

    const std::string listing = "golden_vornik --list";
    const std::string true_floor = "/bin/true";
    if (wanted("start")) table.add({{listing, {golden, "--list"}}, {true_floor, {"/bin/true"}}});

    table.print_figures();
    std::printf("\n%-62s %8s %8s\n", "ratio", "measured", "target");
    const auto& f = table.figures;
    // A group that was not asked for has no figures, and at() would throw on it. Testing one label
    // is enough, as add stores a group's labels together.
    const auto has = [&](const std::string& label) { return f.contains(label); };
    // A ratio of two medians: 105 ms over a floor of 100 ms gives 1.05.
    const auto wall = [&](const std::string& a, const std::string& b) { return f.at(a).wall_ms / f.at(b).wall_ms; };
    const auto peak = [&](const std::string& a, const std::string& b) {
        return f.at(a).peak_mib / f.at(b).peak_mib;
    };
    if (has(suite)) ratio_line("whole suite: wall / floor", wall(suite, suite_floor), 1.10);
    if (has(quiet)) {
        ratio_line("10,000 trivial: wall / thread floor", wall(quiet, threads), 1.20);
        ratio_line("10,000 trivial: peak / GoogleTest's", peak(quiet, gtest), 1.00);
        ratio_line("10,000 trivial: wall / GoogleTest's", wall(quiet, gtest), 0);
        ratio_line("10,000 printing: wall / thread floor", wall(noisy, threads), 1.20);
        ratio_line("10,000 printing: peak / GoogleTest's", peak(noisy, gtest), 1.00);
    }
    for (const int mib : {64, 256}) {
        const std::string size = std::to_string(mib);
        const std::string ours = "run_captured, 2 x " + size + " MiB";
        if (!has(ours)) continue;
        ratio_line("capture 2 x " + size + " MiB: wall / reader floor",
                   wall(ours, "floor: two reader threads, 2 x " + size + " MiB"), 1.10);
        // Allowed: 1.1 x the captured bytes plus 4 MiB for the program itself.
        const double captured = 2.0 * mib;
        // The allowance is divided by the captured size to match the measured ratio. For 2 x 64
        // MiB it is (140.8 + 4) / 128, about 1.13; for 2 x 256 MiB it is (563.2 + 4) / 512, about
        // 1.11, as the fixed 4 MiB weighs less.
        ratio_line("capture 2 x " + size + " MiB: peak / captured bytes", f.at(ours).peak_mib / captured,
                   (1.1 * captured + 4) / captured);
    }
    if (has(baseline)) {
        // Target: at most twice the bound plus the suite's baseline, whatever the tool writes.
        const double bound_mib = 64.0;
        // With a baseline peak of 10 MiB, 138 MiB are allowed. The same figure serves both flood
        // sizes, so memory that grew with the output would show in the larger one.
        const double allowed = 2 * bound_mib + f.at(baseline).peak_mib;
        for (const auto& [size, bytes] : floods) {
            ratio_line("flood " + size + ": wall / discarding reader", wall(flooded(size), discarded(size)), 1.20);
            ratio_line("flood " + size + ": wall / the suite keeping 1 byte", wall(flooded(size), suite_discarding(size)),
                       1.20);
            ratio_line("flood " + size + ": cpu / discarding reader", f.at(flooded(size)).cpu_ms / f.at(discarded(size)).cpu_ms,
                       0);
            ratio_line("flood " + size + ": peak / (2 x bound + baseline)", f.at(flooded(size)).peak_mib / allowed, 1.00);
        }
        ratio_line("flood 1 GiB: peak / bound", f.at(flooded("1 GiB")).peak_mib / bound_mib, 0);
    }
    if (has(listing)) ratio_line("--list: wall / /bin/true", wall(listing, true_floor), 0);
    if (has(suite)) std::printf("\npeak memory of a default run of the suite: %.1f MiB\n", f.at(suite).peak_mib);

    // The exit status tells whether the runs ended as expected. A target that is not met is
    // printed but does not change it, so a caller must read the ratio lines for that.
    bool all_ok = true;
    for (const auto& [label, figures] : f) all_ok = all_ok && figures.ok;
    return all_ok ? 0 : 1;
}
