// The project root of golden_vornik_scratch_root, the suite that the tests of GOLDEN_BLESS
// run: the directory SCRATCH_PROJECT_ROOT names, where a test keeps its own copy of the golden
// files. Unset, every test fails rather than reading or writing anywhere else.
#include <optional>

#include "platform/environment.hpp"
#include "runner/failure_hook.hpp"
#include "tool/tool_command.hpp"

namespace golden {

std::filesystem::path project_root() {
    static const std::optional<runner::NativeText> root = runner::env_var_native("SCRATCH_PROJECT_ROOT");
    if (!root || root->empty()) runner::raise_failure("SCRATCH_PROJECT_ROOT names no project root");
    return *root;
}

}  // namespace golden
