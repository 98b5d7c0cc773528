// The runner's parsed command line and run settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "time_limits.hpp"

namespace runner {

enum class IgnoredMode { no, include, only };
enum class ColorConfig { auto_color, always, never };
enum class OutputFormat { pretty, terse, json, junit };

struct RunOptions {
    bool list = false;
    std::vector<std::string> filters;
    bool exact = false;
    std::vector<std::string> skip;
    IgnoredMode ignored_mode = IgnoredMode::no;
    bool exclude_should_panic = false;
    bool run_bodies = true;
    std::optional<std::string> logfile;
    bool no_capture = false;
    ColorConfig color = ColorConfig::auto_color;
    OutputFormat format = OutputFormat::pretty;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    std::optional<std::uint64_t> test_threads;
    std::optional<TimeLimits> time_limits;
    bool show_output = false;
    bool fail_fast = false;
};

}  // namespace runner
