#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console/terminal.hpp"

namespace runner {

bool has_console_attributes() { return false; }

IoStatus write_to_handle(std::intptr_t handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(static_cast<int>(handle), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return IoError::last_os_error();
        }
        if (written == 0) return IoError::with_message(ErrorKind::WriteZero, "failed to write whole buffer");
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

IoStatus write_stdout(std::string_view bytes) { return write_to_handle(STDOUT_FILENO, bytes); }

// Writes are unbuffered; nothing waits to be flushed.
IoStatus flush_stdout() { return {}; }

IoStatus write_stderr(std::string_view bytes) { return write_to_handle(STDERR_FILENO, bytes); }

void prepare_standard_streams() { std::signal(SIGPIPE, SIG_IGN); }

std::optional<std::uint16_t> read_console_attributes() { return std::nullopt; }

void write_console_attributes(std::uint16_t) {}

bool stdout_is_console() { return ::isatty(STDOUT_FILENO) == 1; }

std::optional<std::string> stdout_pipe_name() { return std::nullopt; }

}  // namespace runner
