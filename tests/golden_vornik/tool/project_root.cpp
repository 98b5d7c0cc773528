// The project directory, alone in its file: the suite links this one, fixed by the build, and
// the project's tests of GOLDEN_BLESS link a suite with a root of their choosing in its place,
// so that they write into a copy of the golden files.
#include "tool/tool_location.hpp"

namespace golden {

std::filesystem::path project_root() { return GOLDEN_PROJECT_ROOT; }

}  // namespace golden
