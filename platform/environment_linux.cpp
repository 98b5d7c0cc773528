// The command line on Linux: the C runtime hands argc and argv to the initialisers in
// .init_array as well as to main, so the runner reads its arguments without being given them.
#include "base/text.hpp"
#include "platform/environment.hpp"

namespace runner {
namespace {

// A copy, taken before main: code that runs later (a test framework's own parser) may rewrite
// the argv array in place.
std::vector<std::string>& saved_arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

void save_arguments(int argc, char** argv, char**) { saved_arguments().assign(argv, argv + argc); }

[[gnu::section(".init_array"), gnu::used]] void (*const save_arguments_entry)(int, char**, char**) =
    &save_arguments;

}  // namespace

std::vector<RawArgument> process_arguments() {
    std::vector<RawArgument> arguments;
    for (const std::string& text : saved_arguments()) {
        if (is_utf8(text)) {
            arguments.push_back({text, true});
        } else {
            arguments.push_back({bytes_debug(text), false});
        }
    }
    return arguments;
}

}  // namespace runner
