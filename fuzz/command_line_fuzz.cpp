// parse_command_line on any arguments and runner environment variables. Input: one byte saying
// which variables are set, then NUL-separated fields: the set variables' values in the order of
// `variables`, then the arguments. Every outcome is help, a refusal or accepted options that keep
// the parser's promises; invalid variable values raise a failure, never anything else.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "runner/command_line.hpp"
#include "runner/failure_hook.hpp"
#include "unit/support/process_env.hpp"

namespace {

// The order is part of the input format: bit i of the first byte belongs to entry i, and values
// are taken from the fields in this order. The time variables must stay at index 4 and above,
// where the loop below also passes them to the process environment.
constexpr std::array<const char*, 7> variables{"TEST_BOOTSTRAP", "TEST_SHUFFLE", "TEST_SHUFFLE_SEED",
                                               "TEST_NOCAPTURE", "TEST_TIME_UNIT", "TEST_TIME_INTEGRATION",
                                               "TEST_TIME_DOCTEST"};

// Gives one field more than there are NULs, so empty text yields one empty field and "a", NUL,
// NUL, "b" yields "a", "" and "b". Without a NUL, substr gets npos as its length and takes the
// rest.
std::vector<std::string> fields(std::string_view text) {
    std::vector<std::string> out;
    while (true) {
        const std::size_t nul = text.find('\0');
        out.emplace_back(text.substr(0, nul));
        if (nul == std::string_view::npos) return out;
        text.remove_prefix(nul + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::vector<std::string> parts = fields(fuzz::bytes(data + 1, size - 1));
    std::map<std::string, std::string, std::less<>> environment;
    std::size_t next = 0;
    // With a first byte of 5, bits 0 and 2 are on: the first field becomes TEST_BOOTSTRAP, the
    // second TEST_SHUFFLE_SEED, and the arguments begin at the third. A variable whose bit is on
    // after the fields have run out stays unset.
    for (std::size_t i = 0; i < variables.size(); ++i) {
        const bool set = (data[0] >> i) & 1U;
        std::optional<std::string> value;
        if (set && next < parts.size()) value = parts[next++];
        if (value) environment[variables[i]] = *value;
        // The time thresholds are read from the process itself.
        if (i >= 4) golden::set_process_env(variables[i], value);
    }
    // The program name takes the first place, as in argv; the filter check below skips it.
    std::vector<std::string> args{"golden_vornik"};
    args.insert(args.end(), parts.begin() + static_cast<std::ptrdiff_t>(next), parts.end());

    const runner::EnvLookup lookup = [&](const char* name) -> std::optional<std::string> {
        const auto found = environment.find(std::string_view{name});
        if (found == environment.end()) return std::nullopt;
        return found->second;
    };
    const fuzz::QuietFailures quiet;
    try {
        const runner::ParseOutcome outcome = runner::parse_command_line(args, lookup);
        if (const auto* help = std::get_if<runner::HelpRequested>(&outcome)) {
            if (!help->text.starts_with("Usage: golden_vornik ")) fuzz::broken("help without its usage line");
        } else if (const auto* refusal = std::get_if<runner::Refusal>(&outcome)) {
            if (refusal->text.empty()) fuzz::broken("a refusal without a reason");
        } else {
            const runner::RunOptions& options = std::get<runner::Accepted>(outcome).options;
            if (options.test_threads == std::uint64_t{0}) fuzz::broken("zero test threads accepted");
            // Presence alone counts here, so an empty TEST_BOOTSTRAP also lifts the check on
            // unstable options.
            const bool experimental = environment.contains("TEST_BOOTSTRAP");
            if (!experimental && (options.shuffle || options.shuffle_seed || options.fail_fast ||
                                  options.format == runner::OutputFormat::Json ||
                                  options.format == runner::OutputFormat::Junit)) {
                fuzz::broken("an unstable option accepted without TEST_BOOTSTRAP");
            }
            if (options.time_limits && (options.time_limits->unit.warn > options.time_limits->unit.critical)) {
                fuzz::broken("warn time above the critical time");
            }
            // Each filter must equal one whole argument, so a trimmed, split or invented filter is
            // reported.
            for (const std::string& filter : options.filters) {
                if (std::find(args.begin() + 1, args.end(), filter) == args.end()) {
                    fuzz::broken("a filter that is none of the arguments");
                }
            }
        }
    } catch (const runner::RaisedFailure& failure) {
        // Only RaisedFailure is caught. Any other exception leaves the function and ends the
        // fuzzer as a crash.
        if (failure.message().empty()) fuzz::broken("a raised failure without a message");
    }
    return 0;
}
