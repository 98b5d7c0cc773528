// The variables by which CI systems and build tools steer a run: our own report files and
// retries, Bazel's test protocol (shards, its filter and fail-fast, the marker files), which a
// CI matrix can use for shards as well. Read once, on the main thread, before the first test.
#pragma once

#include <optional>
#include <string>

#include "platform/environment.hpp"
#include "runner/run_options.hpp"

namespace runner {

// Sets the run's shard, retries and report files, and, where the command line chose none, its
// filter (TESTBRIDGE_TEST_ONLY) and fail-fast (TESTBRIDGE_TEST_RUNNER_FAIL_FAST). An empty
// value counts as unset. An invalid value raises a failure naming the variable.
void apply_ci_environment(RunOptions& options, const EnvLookup& env);
void apply_ci_environment(RunOptions& options);

// The marker files of a run: TEST_SHARD_STATUS_FILE is touched and TEST_PREMATURE_EXIT_FILE
// created when the run starts, and the latter removed once the run has ended by itself, so a
// build tool can tell a suite that vanished midway. A file that cannot be made raises a failure.
class RunMarkers {
public:
    explicit RunMarkers(const EnvLookup& env);
    RunMarkers();
    // The run ended by itself, passed or failed (not interrupted, not cut short by an error).
    void ended_by_itself();

private:
    std::optional<std::string> premature_exit_file_;
};

}  // namespace runner
