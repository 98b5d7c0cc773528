// The process's standard streams and the console behind standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/io_error.hpp"

namespace runner {

// Unbuffered writes of whole pieces to the real standard streams (not through std::cout, which
// a captured run redirects). Every byte is written or an error is returned.
IoStatus write_stdout(std::string_view bytes);
IoStatus flush_stdout();
IoStatus write_stderr(std::string_view bytes);

// Run once at start-up: a closed reader of standard output must give an I/O error, never end
// the process by a signal.
void prepare_standard_streams();

// The console text attributes behind standard output (Windows consoles); none elsewhere.
std::optional<std::uint16_t> read_console_attributes();
void write_console_attributes(std::uint16_t attributes);

// Whether standard output is a console, or a pipe named like a POSIX-layer pseudo-terminal.
bool stdout_is_console();
std::optional<std::string> stdout_pipe_name();

// Whether the platform colours consoles through text attributes (Windows); where it does not,
// the colour layer falls back to writing no colour at all.
bool has_console_attributes();

}  // namespace runner
