// On/off environment variables of the suite (GOLDEN_BLESS, GOLDEN_TRANSCRIPT, ...), all read by
// the runner's `parse_switch` words, so that a value that looks like "off" never turns something on.
#pragma once

namespace golden {

// Reads the on/off variable `name`: off when unset. Any value that `parse_switch` does not
// know raises a failure naming the variable, its value and the accepted words; read on the main
// thread before any test starts, it ends the run with status 101, as other bad values do.
bool read_switch(const char* name);

}  // namespace golden
