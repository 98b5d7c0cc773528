// The runner's option table and the help screen built from it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace runner {

// One per option, in the order the help screen lists them; the hidden alias comes last.
enum class OptionId : std::size_t {
    IncludeIgnored,
    Ignored,
    ForceRunInProcess,
    ExcludeShouldPanic,
    Test,
    Bench,
    List,
    FailFast,
    Help,
    Logfile,
    NoCapture,
    TestThreads,
    Skip,
    Quiet,
    Exact,
    Colour,
    Format,
    ShowOutput,
    Unstable,
    ReportTime,
    EnsureTime,
    Shuffle,
    ShuffleSeed,
    NocaptureAlias,
};
inline constexpr std::size_t option_count = static_cast<std::size_t>(OptionId::NocaptureAlias) + 1;

struct OptionSpec {
    std::string_view long_name;    // empty when the option has only a short form
    char short_name = '\0';        // '\0' when it has only a long form
    std::string_view value_hint;   // empty for a flag; an option with a hint takes one value
    std::string_view description;  // as written; the help screen reflows it
    bool hidden = false;

    bool takes_value() const { return !value_hint.empty(); }
    // The name users see in refusals: the long name, else the short letter.
    std::string display_name() const {
        return long_name.empty() ? std::string(1, short_name) : std::string{long_name};
    }
};

extern const std::array<OptionSpec, option_count> option_table;

inline const OptionSpec& option_spec(OptionId id) { return option_table[static_cast<std::size_t>(id)]; }

// The whole help screen, ending with a line feed; `program` stands in the usage line.
std::string help_text(std::string_view program);

// One option's entry, without its final line feed: the head padded to 24 columns (or
// followed by a line break) and the description packed into lines of at most 54 characters.
std::string help_entry(const OptionSpec& spec);

}  // namespace runner
