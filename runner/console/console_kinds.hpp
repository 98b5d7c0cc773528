// The three kinds of `ConsoleOut`, built over a replaceable standard output so that the bytes
// and console attributes they produce can be checked.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runner/console/console_out.hpp"
#include "runner/console/terminfo.hpp"

namespace runner {

// Standard output and the console behind it.
class StdoutDevice {
public:
    virtual ~StdoutDevice() = default;
    virtual IoStatus write(std::string_view bytes) = 0;
    virtual IoStatus flush() = 0;
    // Whether consoles on this platform take colours as text attributes at all.
    virtual bool has_console_attributes() const = 0;
    // None when standard output is no console.
    virtual std::optional<std::uint16_t> read_attributes() = 0;
    // Failures are ignored: a colour that cannot be shown is no error.
    virtual void write_attributes(std::uint16_t attributes) = 0;
};

// The process's real standard output.
std::unique_ptr<StdoutDevice> process_stdout();

std::unique_ptr<ConsoleOut> make_escape_terminal(TerminalDescription description,
                                                 std::unique_ptr<StdoutDevice> device);
std::unique_ptr<ConsoleOut> make_attribute_console(std::unique_ptr<StdoutDevice> device);
std::unique_ptr<ConsoleOut> make_plain_stdout(std::unique_ptr<StdoutDevice> device);

struct ConsoleEnvironment {
    TerminfoEnvironment terminfo;
    std::optional<std::string> msyscon;

    static ConsoleEnvironment from_process();
};

// The lookup behind `open_console_out()`, over a given environment and output.
std::unique_ptr<ConsoleOut> open_console_out(const ConsoleEnvironment& environment,
                                             std::unique_ptr<StdoutDevice> device);

// Whether a pipe's name (its part after the last backslash) is that of a pseudo-terminal of a
// POSIX-layer terminal emulator: "msys-" or "cygwin-" first, "-pty" somewhere.
bool is_pty_pipe_name(std::string_view name);

}  // namespace runner
