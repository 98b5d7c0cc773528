// What every run of the tool is given, read from the environment once, before the first test:
// the tool to start and the limits each command carries.
#pragma once

#include <filesystem>

#include "tool/run_limits.hpp"
#include "tool/tool_location.hpp"

namespace golden {

struct ToolSettings {
    // VORNIK_BINARY exactly as set, else default_tool_path.
    std::filesystem::path program = default_tool_path();
    // GOLDEN_TOOL_TIMEOUT and GOLDEN_OUTPUT_LIMIT.
    RunLimits limits;
};

// Reads VORNIK_BINARY, GOLDEN_TOOL_TIMEOUT and GOLDEN_OUTPUT_LIMIT, in that order; a value that
// is not one raises a failure naming the variable and the value.
ToolSettings read_tool_settings();

// Raises the refusal of VORNIK_BINARY when `program` is this process's own program: a suite
// that ran itself as the tool would start itself again for every test, and each of those again.
// The suite's entry asks it; test programs that stand in for a tool themselves do not.
void refuse_the_suite_itself(const std::filesystem::path& program);

}  // namespace golden
