/*
 * Reads both limits and bundles them for a run, leaving held_output_grace at its default.
 */
#include "tool/run_limits.hpp"

namespace golden {

void read_run_limits() {
    read_tool_timeout();
    read_output_limit();
}

RunLimits run_limits() {
    RunLimits limits;
    limits.time_limit = tool_timeout();
    limits.output_bound = output_limit();
    return limits;
}

}  // namespace golden
