/*
 * Renders a child's exit code as decimal text, negative values included.
 */
#include "process/exit_status.hpp"

namespace golden {

std::string exit_code_text(std::int32_t code) { return "exit code " + std::to_string(code); }

}  // namespace golden
