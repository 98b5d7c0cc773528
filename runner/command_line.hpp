// The runner's command line: options and filters into RunOptions, or help, or a refusal.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/environment.hpp"
#include "runner/run_options.hpp"

namespace runner {

// `-h`/`--help` was given; `text` is the whole help screen.
struct HelpRequested {
    std::string text;
};

// The command line was refused; `text` goes after "error: ".
struct Refusal {
    std::string text;
};

// The command line was accepted. `warning` is printed to standard output, without a line
// end, before anything the run or listing prints (empty when there is none).
struct Accepted {
    RunOptions options;
    std::string_view warning;
};

using ParseOutcome = std::variant<HelpRequested, Refusal, Accepted>;

// `args` starts with the program path; every environment variable is read through `env`. An
// invalid TEST_SHUFFLE_SEED or time threshold variable raises a failure on the calling thread
// instead of giving an outcome.
ParseOutcome parse_command_line(std::span<const std::string> args,
                                const EnvLookup& env = EnvLookup{&env_var});

}  // namespace runner
