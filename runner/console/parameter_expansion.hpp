// The terminfo parameter language: turns a capability string and its parameters into the bytes
// to send to the terminal.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/io_error.hpp"

namespace runner {

// A parameter or stack value: most capabilities take numbers, a few take strings.
using Parameter = std::variant<std::int32_t, std::string>;

// The variables %PA-%PZ / %gA-%gZ, which keep their values from one expansion to the next when
// the caller passes the same set. The dynamic ones (%Pa-%Pz) start at 0 in every expansion.
struct StaticVariables {
    std::array<Parameter, 26> values{};
};

// Expands `capability` with up to nine parameters (missing ones are 0). A string the language
// cannot run (unknown operator, unbalanced conditional, stack underflow, a value of the wrong
// type, division by zero) gives an InvalidData error.
IoResult<std::string> expand(std::string_view capability, std::span<const Parameter> parameters,
                             StaticVariables& statics);
IoResult<std::string> expand(std::string_view capability, std::span<const Parameter> parameters);

// `expanded` without its padding requests ("$<5>", "$<2.5*/>"): they ask the sender for delays,
// and a terminal emulator would print them as text.
std::string without_padding(std::string_view expanded);

}  // namespace runner
