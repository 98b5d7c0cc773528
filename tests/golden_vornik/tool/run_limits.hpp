// The limits of one tool run, carried by its command: GOLDEN_TOOL_TIMEOUT's time limit, how long
// output may stay open after the run's process ended, and GOLDEN_OUTPUT_LIMIT's bound on what is
// kept of each stream.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "tool/output_limit.hpp"
#include "tool/tool_timeout.hpp"

namespace golden {

struct RunLimits {
    // None: the run may take as long as it takes.
    std::optional<ToolTimeout> time_limit;
    // Once the process a run started has ended, how long its output pipes may stay open. Past
    // it, they are held by processes it left behind, which are stopped.
    std::chrono::nanoseconds held_output_grace = std::chrono::seconds{2};
    std::size_t output_bound = default_output_limit;
};


}  // namespace golden
