#include <cstdlib>

#include "environment.hpp"

namespace runner {
namespace {

// A copy, taken before main: code that runs later (a test framework's own parser) may rewrite
// the argv array in place.
std::vector<std::string>& saved_arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

// The C runtime hands the arguments to initialisers in .init_array; keep them, so the runner
// can read its command line without being given argc and argv.
void save_arguments(int argc, char** argv, char**) {
    saved_arguments().assign(argv, argv + argc);
}

[[gnu::section(".init_array"), gnu::used]] void (*const save_arguments_entry)(int, char**, char**) =
    &save_arguments;

}  // namespace

std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_utf8(value)) return std::nullopt;
    return std::string{value};
}

std::optional<std::string> env_var_os(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string{value};
}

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
