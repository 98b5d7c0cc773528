// The runner's command line: options and filters into RunOptions, or help, or a refusal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "environment.hpp"
#include "run_options.hpp"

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

// Reads one environment variable: its value, or none when unset or not valid UTF-8.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// `args` starts with the program path. An invalid TEST_SHUFFLE_SEED or time threshold
// variable raises a failure on the calling thread instead of giving an outcome.
ParseOutcome parse_command_line(std::span<const std::string> args,
                                const EnvLookup& env = EnvLookup{&env_var});

// An unsigned decimal with an optional single leading "+", or the reason it is not one.
using NumberParse = std::variant<std::uint64_t, std::string_view>;
NumberParse parse_number(std::string_view text);

}  // namespace runner
