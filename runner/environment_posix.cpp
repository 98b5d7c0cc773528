#include <cstdlib>

#include "environment.hpp"

namespace runner {
namespace {

int saved_argc = 0;
char** saved_argv = nullptr;

// The C runtime hands the arguments to initialisers in .init_array; keep them, so the runner
// can read its command line without being given argc and argv.
void save_arguments(int argc, char** argv, char**) {
    saved_argc = argc;
    saved_argv = argv;
}

[[gnu::section(".init_array"), gnu::used]] void (*const save_arguments_entry)(int, char**, char**) =
    &save_arguments;

}  // namespace

std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_utf8(value)) return std::nullopt;
    return std::string{value};
}

std::vector<RawArgument> process_arguments() {
    std::vector<RawArgument> arguments;
    arguments.reserve(static_cast<std::size_t>(saved_argc));
    for (int i = 0; i < saved_argc; ++i) {
        std::string text{saved_argv[i]};
        const bool valid = is_utf8(text);
        arguments.push_back({std::move(text), valid});
    }
    return arguments;
}

}  // namespace runner
