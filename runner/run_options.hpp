// The runner's parsed command line and run settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/time_limits.hpp"

namespace runner {

enum class IgnoredMode { No, Include, Only };
enum class ColourChoice { Auto, Always, Never };
enum class OutputFormat { Pretty, Terse, Json, Junit };

// Shard `index` of `total`, counted from 0.
struct Shard {
    std::uint64_t index = 0;
    std::uint64_t total = 1;
    friend bool operator==(const Shard&, const Shard&) = default;
};

inline constexpr std::size_t default_worker_stack = 2 * 1024 * 1024;

struct RunOptions {
    bool list = false;
    std::vector<std::string> filters;
    bool exact = false;
    std::vector<std::string> skip;
    IgnoredMode ignored_mode = IgnoredMode::No;
    bool exclude_should_panic = false;
    bool run_bodies = true;
    std::optional<std::string> logfile;
    bool no_capture = false;
    ColourChoice colour = ColourChoice::Auto;
    OutputFormat format = OutputFormat::Pretty;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    std::optional<std::uint64_t> test_threads;
    std::optional<TimeLimits> time_limits;
    bool show_output = false;
    bool fail_fast = false;

    // Read from the environment (ci_environment.hpp), never from the command line.
    // The part of the selected tests this run keeps.
    std::optional<Shard> shard;
    // How many more times a failed test is tried.
    std::uint64_t retries = 0;
    // Report files written beside the console report.
    std::optional<std::string> junit_file;
    std::optional<std::string> json_file;
    // GOLDEN_REPORT_PART: the part of a split run the report files hold (CTest's test name).
    std::optional<std::string> report_part;
    // A run whose filters leave no test fails (GOLDEN_NO_TESTS=fail).
    bool fail_without_tests = false;
    // Each test thread's stack: TEST_MIN_STACK, raised to a floor the bodies need.
    std::size_t worker_stack = default_worker_stack;
};

}  // namespace runner
