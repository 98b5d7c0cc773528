// On/off environment variables of the suite (GOLDEN_BLESS, GOLDEN_TRANSCRIPT, ...), all read by
// the same words, so that a value that looks like "off" never turns something on.
#pragma once

#include <optional>
#include <string_view>

namespace golden {

// The switch that `text` names: on for 1, true, yes, on; off for empty, 0, false, no, off (any
// case); none for any other text.
std::optional<bool> switch_value(std::string_view text);

// Reads the on/off variable `name`: off when unset. Any value that `switch_value` does not
// know raises a failure naming the variable, its value and the accepted words; read on the main
// thread before any test starts, it ends the run with status 101, as other bad values do.
bool read_switch(const char* name);

}  // namespace golden
