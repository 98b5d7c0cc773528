// The help screen, built from the option table.
#pragma once

#include <string>
#include <string_view>

#include "runner/option_table.hpp"

namespace runner {

// The whole help screen, ending with a line feed; `program` stands in the usage line.
std::string help_text(std::string_view program);

// One option's entry, without its final line feed: the head padded to 24 columns (or
// followed by a line break) and the description packed into lines of at most 54 characters.
std::string help_entry(const OptionRow& row);

}  // namespace runner
