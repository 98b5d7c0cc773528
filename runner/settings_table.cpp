/*
 * Holds the runner's table of environment variables and the functions that find rows and read
 * values. A read first looks for the name in the given table and aborts the process when it is
 * absent; only then does it ask for the value. The table is an argument, so the same readers serve
 * other tables, while runner_setting fixes the runner's own. Values come back unparsed, and the
 * kind and default columns are not applied to them here.
 */
#include "runner/settings_table.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace runner {
namespace {

// All five columns are string views, so swapped columns still compile: keep the order name, kind,
// default, destination, docs. The array's size is deduced, so a new row needs no count. A default
// is only text here; changing it does not change what a reader does when the variable is unset.
constexpr std::array runner_rows{
    Setting{"TEST_THREADS", "number", "the processor count", "worker threads (execution.cpp, worker_count)",
            "worker threads; default: the processor count"},
    Setting{"TEST_NOCAPTURE", "set", "", "RunOptions::no_capture (command_line.cpp)",
            "anything but `0` turns capture off"},
    Setting{"TEST_BACKTRACE", "text", "0", "the note after a failure (failure_hook.cpp, at the first failure)",
            "backtraces of failures"},
    Setting{"TEST_MIN_STACK", "number", "2097152", "RunOptions::worker_stack (ci_environment.cpp)",
            "each test thread's stack size"},
    Setting{"TEST_TIME_UNIT", "pair", "", "RunOptions::time_limits (time_limits.cpp)",
            "`WARN_MS,CRITICAL_MS` for `--report-time` and `--ensure-time`"},
    Setting{"TEST_TIME_INTEGRATION", "pair", "", "RunOptions::time_limits (time_limits.cpp)",
            "`WARN_MS,CRITICAL_MS` for `--report-time` and `--ensure-time`"},
    Setting{"TEST_TIME_DOCTEST", "pair", "", "RunOptions::time_limits (time_limits.cpp)",
            "`WARN_MS,CRITICAL_MS` for `--report-time` and `--ensure-time`"},
    Setting{"TEST_SHUFFLE", "set", "", "RunOptions::shuffle (command_line.cpp)",
            "shuffled order (with `-Z unstable-options`)"},
    Setting{"TEST_SHUFFLE_SEED", "number", "", "RunOptions::shuffle_seed (command_line.cpp)",
            "the seed of the shuffled order (with `-Z unstable-options`)"},
    Setting{"TEST_BOOTSTRAP", "set", "", "-Z unstable-options (command_line.cpp)",
            "set (to anything), allows `-Z unstable-options` (`--format junit`, `--format json`, shuffling)"},
    Setting{"TERM", "system", "", "the console's colour (console/terminfo.cpp)", "how to colour"},
    Setting{"TERMINFO", "system", "", "the console's colour (console/terminfo.cpp)", "how to colour"},
    Setting{"TERMINFO_DIRS", "system", "", "the console's colour (console/terminfo.cpp)", "how to colour"},
    Setting{"MSYSCON", "system", "", "the console's colour (console/console_out.cpp)", "how to colour"},
    Setting{"NO_COLOR", "set", "", "automatic colour (run_driver.cpp)",
            "set to anything but empty, turns the automatic colour off (`--color always` still colours)"},
    Setting{"GOLDEN_JUNIT_FILE", "path", "", "RunOptions::junit_file (ci_environment.cpp)",
            "the JUnit report's file, beside the console ([ci.md](ci.md))"},
    Setting{"XML_OUTPUT_FILE", "path", "", "RunOptions::junit_file (ci_environment.cpp)",
            "the JUnit report's file where `GOLDEN_JUNIT_FILE` is unset ([ci.md](ci.md))"},
    Setting{"GOLDEN_JSON_FILE", "path", "", "RunOptions::json_file (ci_environment.cpp)",
            "the JSON report's file, beside the console ([ci.md](ci.md))"},
    Setting{"GOLDEN_REPORT_PART", "text", "", "the report files' names (ci_environment.cpp)",
            "a name put before each report file's extension (`junit.golden_setup.xml`); CTest sets it to each "
            "golden test's name ([ci.md](ci.md))"},
    Setting{"GOLDEN_NO_TESTS", "choice", "pass", "RunOptions::fail_without_tests (ci_environment.cpp)",
            "`fail`: a run whose filters select no test ends with status 101; `pass` (the default) keeps 0 "
            "([ci.md](ci.md))"},
    Setting{"GOLDEN_RETRIES", "number", "0", "RunOptions::retries (ci_environment.cpp)",
            "more tries for a failed test, 0 to 100 ([ci.md](ci.md))"},
    Setting{"TEST_TOTAL_SHARDS", "number", "", "RunOptions::shard (ci_environment.cpp)",
            "the number of shards ([ci.md](ci.md))"},
    Setting{"TEST_SHARD_INDEX", "number", "", "RunOptions::shard (ci_environment.cpp)",
            "this run's shard, from 0 ([ci.md](ci.md))"},
    Setting{"TEST_SHARD_STATUS_FILE", "path", "", "RunMarkers (ci_environment.cpp)",
            "a file touched when the run starts, to say it knows shards ([ci.md](ci.md))"},
    Setting{"TESTBRIDGE_TEST_ONLY", "text", "", "RunOptions::filters (ci_environment.cpp)",
            "the filter where the command line gives none: Bazel's test protocol ([ci.md](ci.md))"},
    Setting{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "choice", "0", "RunOptions::fail_fast (ci_environment.cpp)",
            "`1`: stop at the first failure: Bazel's test protocol ([ci.md](ci.md))"},
    Setting{"TEST_PREMATURE_EXIT_FILE", "path", "", "RunMarkers (ci_environment.cpp)",
            "a file that stands until the run has ended by itself: Bazel's test protocol ([ci.md](ci.md))"},
};

}  // namespace

// The span points into a constant with static storage, so callers may keep it, and row pointers
// taken from it, for the life of the process.
SettingsTable runner_settings() { return runner_rows; }

// Scans in order and compares whole names, case included; with duplicate names the first row wins.
// The pointer refers into the table's own storage and is valid only as long as that is.
const Setting* find_setting(SettingsTable table, std::string_view name) {
    for (const Setting& row : table) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

namespace {

// Aborts instead of raising a failure, so no catch block can swallow it and let the run go on with
// an undeclared variable.
void require_row(SettingsTable table, const char* name) {
    if (find_setting(table, name) != nullptr) return;
    std::fprintf(stderr, "a variable without a row in its table of settings was read: %s\n", name);
    std::abort();
}

}  // namespace

// The row is checked before the lookup, so a forgotten row shows up even on machines where the
// variable is unset.
std::optional<std::string> read_setting(SettingsTable table, const char* name, const EnvLookup& env) {
    require_row(table, name);
    return env(name);
}

// Takes no EnvLookup, so a substitute environment passed to the other readers has no effect here.
std::optional<NativeText> read_native_setting(SettingsTable table, const char* name) {
    require_row(table, name);
    return env_var_native(name);
}

std::optional<std::string> runner_setting(const char* name, const EnvLookup& env) {
    return read_setting(runner_settings(), name, env);
}

// For example, `GOLDEN_RETRIES`, `x` and `a number` give "GOLDEN_RETRIES is `x`, should be a
// number." The full stop is added here, so `should_be` comes without one.
std::string setting_refusal(std::string_view name, std::string_view value, std::string_view should_be) {
    return std::string(name) + " is `" + utf8_lossy(value) + "`, should be " + std::string(should_be) + ".";
}

// The views share the rows' characters and own nothing, so that text must outlive the result.
std::vector<std::string_view> setting_names(SettingsTable table) {
    std::vector<std::string_view> names;
    names.reserve(table.size());
    for (const Setting& row : table) names.push_back(row.name);
    return names;
}

}  // namespace runner
