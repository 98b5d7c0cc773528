// The runner's options: what the command line accepts and the help screen lists.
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

// One row of the option table: an option's names, its value and its help text.
struct OptionRow {
    OptionId id;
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

// Every option, each row at the position of its id (checked where the table is defined).
extern const std::array<OptionRow, option_count> option_table;

inline const OptionRow& option_row(OptionId id) { return option_table[static_cast<std::size_t>(id)]; }

}  // namespace runner
