/*
 * Chooses how colour is shown on standard output and carries it out in one of three ways: terminal
 * escape sequences, console text attributes, or not at all. open_console_out makes the choice from
 * the environment and the device, and hands the device over to the ConsoleOut it builds. Text goes
 * to the device unchanged; the kinds differ in how they set and reset colours. Escape sequences
 * travel in the same byte stream as the text, while attributes are set beside it, which is why
 * that kind flushes first.
 */
#include "runner/console/console_out.hpp"

#include <array>
#include <utility>

#include "platform/environment.hpp"
#include "runner/console/console_kinds.hpp"
#include "runner/console/parameter_expansion.hpp"
#include "runner/console/terminal.hpp"
#include "runner/settings_table.hpp"

namespace runner {
namespace {

class ProcessStdout final : public StdoutDevice {
public:
    IoStatus write(std::string_view bytes) override { return write_stdout(bytes); }
    IoStatus flush() override { return flush_stdout(); }
    // The qualification is needed: inside the class the bare name means this method, which would
    // call itself without end.
    bool has_console_attributes() const override { return runner::has_console_attributes(); }
    std::optional<std::uint16_t> read_attributes() override { return read_console_attributes(); }
    void write_attributes(std::uint16_t attributes) override { write_console_attributes(attributes); }
};

class EscapeTerminal final : public ConsoleOut {
public:
    EscapeTerminal(TerminalDescription description, std::unique_ptr<StdoutDevice> device)
        : description_(std::move(description)), device_(std::move(device)),
          colours_(usable_colours(description_)) {}

    ConsoleKind kind() const override { return ConsoleKind::EscapeTerminal; }
    IoStatus write(std::string_view bytes) override { return device_->write(bytes); }
    IoStatus flush() override { return device_->flush(); }

    IoResult<bool> set_foreground(Colour colour) override {
        // Bright colours the terminal lacks are shown as their normal forms.
        if (colour >= 8 && colour <= 15 && colour >= colours_) colour -= 8;
        // With 8 colours, 9 has become 1 and is shown; with 16 it is still 9. With none, even 1 is
        // out of range, so nothing is sent and the caller gets false.
        if (colour >= colours_) return false;
        // Usable colours imply "setaf".
        const Parameter parameter = static_cast<std::int32_t>(colour);
        IoStatus status = send(*description_.string("setaf"), {&parameter, 1});
        if (!status) return status.error();
        return true;
    }

    IoStatus reset_colour() override {
        // The first capability the terminal has is sent and the others are not tried. "sgr0" turns
        // off all attributes, whereas "op" restores only the default colours, so it comes last. A
        // terminal with none of them gives success with nothing written.
        for (const std::string_view name : {"sgr0", "sgr", "op"}) {
            if (const auto capability = description_.string(name)) return send(*capability, {});
        }
        return {};
    }

private:
    // A terminal must have both the foreground and the background capability to count as coloured.
    // A result of 0 makes set_foreground return false for each colour.
    static Colour usable_colours(const TerminalDescription& description) {
        if (!description.string("setaf") || !description.string("setab")) return 0;
        // Stored numbers are never negative.
        return static_cast<Colour>(description.number("colors").value_or(0));
    }

    // Expansion comes first and padding is stripped from its result. If the capability is
    // malformed, its error is returned and no part of it reaches the device.
    IoStatus send(std::string_view capability, std::span<const Parameter> parameters) {
        auto bytes = expand(capability, parameters);
        if (!bytes) return bytes.error();
        return device_->write(without_padding(*bytes));
    }

    // Must stay declared before colours_: members are initialized in this order, and colours_ is
    // computed from this member, the constructor's parameter having been moved from by then.
    TerminalDescription description_;
    std::unique_ptr<StdoutDevice> device_;
    Colour colours_;
};

// Console attribute bits of colours 0 to 7 (blue 1, green 2, red 4). The mapping is its own
// inverse, so it also turns attribute bits back into colours.
constexpr std::array<std::uint16_t, 8> console_bits{0, 4, 2, 6, 1, 5, 3, 7};

// Red is 1 and gives 4; bright red is 9 and gives 4 + 8 = 12, where 8 is the intensity bit.
std::uint16_t attribute_bits(Colour colour) {
    return static_cast<std::uint16_t>(console_bits[colour % 8] + (colour >= 8 ? 8 : 0));
}

// The way back from attribute_bits: 12 gives console_bits[4] + 8 = 1 + 8 = 9, bright red again.
Colour colour_of_bits(unsigned nibble) { return console_bits[nibble % 8] + (nibble & 8u); }

class AttributeConsole final : public ConsoleOut {
public:
    explicit AttributeConsole(std::unique_ptr<StdoutDevice> device) : device_(std::move(device)) {
        // Remembers the colours found at the start, for reset_colour to return to. The low four
        // bits are the foreground and the next four the background: 0x1F gives foreground 15 and
        // background 4. When nothing can be read, the defaults stay: 7 on 0.
        if (const auto attributes = device_->read_attributes()) {
            start_foreground_ = colour_of_bits(*attributes & 0xFu);
            start_background_ = colour_of_bits(*attributes >> 4 & 0xFu);
        }
        foreground_ = start_foreground_;
        background_ = start_background_;
    }

    ConsoleKind kind() const override { return ConsoleKind::AttributeConsole; }
    IoStatus write(std::string_view bytes) override { return device_->write(bytes); }
    IoStatus flush() override { return device_->flush(); }

    IoResult<bool> set_foreground(Colour colour) override {
        foreground_ = colour;
        apply();
        return true;
    }

    IoStatus reset_colour() override {
        foreground_ = start_foreground_;
        background_ = start_background_;
        apply();
        return {};
    }

private:
    void apply() {
        // Text already written must take the colours it was written under.
        (void)device_->flush();
        // Both colours go out in one value, so the background must be sent along even when only
        // the foreground changes. Foreground 15 on background 4 gives 15 + 16 * 1 = 31, the 0x1F
        // it was read from.
        device_->write_attributes(
            static_cast<std::uint16_t>(attribute_bits(foreground_) + 16 * attribute_bits(background_)));
    }

    std::unique_ptr<StdoutDevice> device_;
    Colour start_foreground_ = 7;
    Colour start_background_ = 0;
    Colour foreground_ = 7;
    Colour background_ = 0;
};

class PlainStdout final : public ConsoleOut {
public:
    explicit PlainStdout(std::unique_ptr<StdoutDevice> device) : device_(std::move(device)) {}

    ConsoleKind kind() const override { return ConsoleKind::PlainStdout; }
    IoStatus write(std::string_view bytes) override { return device_->write(bytes); }
    IoStatus flush() override { return device_->flush(); }
    // False tells the caller that nothing was done; it is not an error.
    IoResult<bool> set_foreground(Colour) override { return false; }
    IoStatus reset_colour() override { return {}; }

private:
    std::unique_ptr<StdoutDevice> device_;
};

}  // namespace

std::unique_ptr<StdoutDevice> process_stdout() { return std::make_unique<ProcessStdout>(); }

std::unique_ptr<ConsoleOut> make_escape_terminal(TerminalDescription description,
                                                 std::unique_ptr<StdoutDevice> device) {
    return std::make_unique<EscapeTerminal>(std::move(description), std::move(device));
}

std::unique_ptr<ConsoleOut> make_attribute_console(std::unique_ptr<StdoutDevice> device) {
    return std::make_unique<AttributeConsole>(std::move(device));
}

std::unique_ptr<ConsoleOut> make_plain_stdout(std::unique_ptr<StdoutDevice> device) {
    return std::make_unique<PlainStdout>(std::move(device));
}

ConsoleEnvironment ConsoleEnvironment::from_process() {
    return {.terminfo = TerminfoEnvironment::from_process(), .msyscon = runner_setting("MSYSCON", env_var)};
}

// The order is the preference: a terminal description, then console attributes, then plain output.
// `device` is moved only in branches that return, so it is still owned here when an earlier choice
// falls through.
std::unique_ptr<ConsoleOut> open_console_out(const ConsoleEnvironment& environment,
                                             std::unique_ptr<StdoutDevice> device) {
    // Without TERM neither the database nor mintty's built-in description is consulted.
    if (environment.terminfo.term) {
        if (auto description = lookup_terminfo(environment.terminfo)) {
            return make_escape_terminal(std::move(*description), std::move(device));
        }
        if (environment.msyscon == "mintty.exe") {
            return make_escape_terminal(cygwin_description(), std::move(device));
        }
    }
    // This asks about the platform, not about this particular output. AttributeConsole therefore
    // has to cope with read_attributes giving nothing.
    if (device->has_console_attributes()) return make_attribute_console(std::move(device));
    return make_plain_stdout(std::move(device));
}

std::unique_ptr<ConsoleOut> open_console_out() {
    return open_console_out(ConsoleEnvironment::from_process(), process_stdout());
}

bool is_pty_pipe_name(std::string_view name) {
    // A name without a backslash is examined whole. For example, "\msys-1-pty0-to-master" is cut
    // to "msys-1-pty0-to-master" and accepted, while "\other-msys-pty0" is not, as the prefix must
    // come first.
    if (const std::size_t slash = name.rfind('\\'); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    const bool emulator = name.starts_with("msys-") || name.starts_with("cygwin-");
    return emulator && name.find("-pty") != std::string_view::npos;
}

bool stdout_is_terminal() {
    // A real console settles the question. Terminal emulators of the POSIX layers may give the
    // program a pipe instead, which only its name tells apart from an ordinary pipe.
    if (stdout_is_console()) return true;
    const auto pipe = stdout_pipe_name();
    return pipe && is_pty_pipe_name(*pipe);
}

}  // namespace runner
