/*
 * Standard-stream primitives for POSIX systems: writes go straight to the file descriptors, and
 * the queries about console attributes and pipe names answer that there are none.
 */
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/files.hpp"
#include "runner/console/terminal.hpp"

namespace runner {

bool has_console_attributes() { return false; }

IoStatus write_stdout(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); }

// Writes are unbuffered; nothing waits to be flushed.
IoStatus flush_stdout() { return {}; }

IoStatus write_stderr(std::string_view bytes) { return write_all(STDERR_FILENO, bytes); }

// An ignored SIGPIPE turns the failed write into EPIPE; the setting covers the whole process and
// survives exec.
void prepare_standard_streams() { std::signal(SIGPIPE, SIG_IGN); }

std::optional<std::uint16_t> read_console_attributes() { return std::nullopt; }

void write_console_attributes(std::uint16_t) {}

bool stdout_is_console() { return ::isatty(STDOUT_FILENO) == 1; }

std::optional<std::string> stdout_pipe_name() { return std::nullopt; }

}  // namespace runner
