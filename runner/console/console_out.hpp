// Standard output together with its way of showing colour.
#pragma once

#include <memory>
#include <string_view>

#include "platform/io_error.hpp"

namespace runner {

// Colours as in the common eight-colour set; 8 to 15 are the bright forms.
using Colour = unsigned;
inline constexpr Colour red = 1;
inline constexpr Colour green = 2;
inline constexpr Colour yellow = 3;

enum class ConsoleKind { EscapeTerminal, AttributeConsole, PlainStdout };

class ConsoleOut {
public:
    virtual ~ConsoleOut() = default;
    virtual ConsoleKind kind() const = 0;
    virtual IoStatus write(std::string_view bytes) = 0;
    virtual IoStatus flush() = 0;
    // Sets the foreground for what is written next; returns whether anything was done.
    virtual IoResult<bool> set_foreground(Colour colour) = 0;
    virtual IoStatus reset_colour() = 0;
};

// Looks up the terminal from the environment; never fails.
std::unique_ptr<ConsoleOut> open_console_out();

// Whether standard output is a terminal (the "auto" colour rule).
bool stdout_is_terminal();

}  // namespace runner
