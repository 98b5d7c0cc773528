#include "tool/tool_settings.hpp"

namespace golden {

ToolSettings read_tool_settings() {
    ToolSettings settings;
    settings.program = read_tool_path();
    settings.limits.time_limit = read_tool_timeout();
    settings.limits.output_bound = read_output_limit();
    return settings;
}

}  // namespace golden
