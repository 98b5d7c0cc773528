/*
 * Checks how console output sets and resets colours, using a fake device that logs what reaches
 * standard output and the console. A test shares a DeviceLog with the device, gives the device
 * away to the console under test, makes its calls and then reads the log. The attribute, escape
 * and plain consoles are first built directly; later tests let open_console_out choose among them
 * from the environment. Two of those use compiled terminal descriptions through tic and tput and
 * are skipped where the tool is not installed. The last test classifies pipe names.
 */
#include "runner/console/console_out.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runner/console/console_kinds.hpp"
#include "unit/terminfo_tools.hpp"

namespace {

using namespace runner;
using terminfo_tools::TempDir;

// What a ConsoleOut did to standard output and the console, in order.
struct DeviceLog {
    // The text of all successful writes run together; tests that make several calls clear it in
    // between to see one call's output.
    std::string bytes;
    std::vector<std::string> events;  // "write", "flush", "attributes N"
};

// Stands in for standard output. The log is shared because the device itself is moved into the
// console under test, leaving the test no other way to see what happened. The readable attributes
// stay as constructed, so a later read would not reflect what write_attributes was given.
class FakeDevice final : public StdoutDevice {
public:
    FakeDevice(std::shared_ptr<DeviceLog> log, bool console, std::optional<std::uint16_t> attributes,
               bool failing = false)
        : log_(std::move(log)), console_(console), attributes_(attributes), failing_(failing) {}

    IoStatus write(std::string_view bytes) override {
        // A failed write leaves no trace in the log, so logged bytes are those that got through. A
        // flush, by contrast, is logged even when it fails.
        if (failing_) return IoError::kind_only(ErrorKind::BrokenPipe);
        log_->bytes.append(bytes);
        log_->events.emplace_back("write");
        return {};
    }
    IoStatus flush() override {
        log_->events.emplace_back("flush");
        return failing_ ? IoStatus(IoError::kind_only(ErrorKind::BrokenPipe)) : IoStatus();
    }
    bool has_console_attributes() const override { return console_; }
    // An empty result plays a console whose attributes cannot be read.
    std::optional<std::uint16_t> read_attributes() override { return attributes_; }
    void write_attributes(std::uint16_t attributes) override {
        log_->events.push_back("attributes " + std::to_string(attributes));
    }

private:
    std::shared_ptr<DeviceLog> log_;
    bool console_;
    std::optional<std::uint16_t> attributes_;
    bool failing_;
};

// Builds a device that never fails; tests of failing output construct FakeDevice themselves.
std::unique_ptr<StdoutDevice> device(const std::shared_ptr<DeviceLog>& log, bool console = false,
                                     std::optional<std::uint16_t> attributes = std::nullopt) {
    return std::make_unique<FakeDevice>(log, console, attributes);
}

// Makes a description with just a colour count and the given strings, so a test can leave out a
// capability and see what its absence does.
TerminalDescription described(std::int32_t colours, std::map<std::string, std::string, std::less<>> strings) {
    TerminalDescription description;
    description.names = {"test"};
    description.numbers.emplace("colors", colours);
    description.strings = std::move(strings);
    return description;
}

// Picks one of three forms by the colour number. Below 8 it writes 3 and the number; from 8 to 15
// it writes 9 and the number less 8, so 10 becomes `\x1b[92m`; above that it writes the indexed
// form, so 200 becomes `\x1b[38;5;200m`.
const std::string xterm_setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";

TEST(AttributeConsole, ColoursThroughAttributesAndReturnsToTheStartingOnes) {
    // The attributes found at the start, the colour asked for, and the attribute values expected
    // after setting it and after the reset.
    struct Case {
        std::optional<std::uint16_t> start;
        Colour colour;
        int expected;
        int reset;
    };
    // Console attributes order the colour bits differently from terminal colours: red is 4 and
    // blue is 1, so colour 4 turns into 1. Only the low four bits are replaced, and the background
    // above them is kept. Starting from 0x9f, colour 4 gives 1 + 16 + 128 = 145, and the reset
    // writes 0x9f back.
    const std::vector<Case> cases{
        {0x07, green, 2, 7},
        {0x07, red, 4, 7},
        {0x07, yellow, 6, 7},
        {std::nullopt, green, 2, 7},  // no console to read: white on black
        {0x07, 10, 2 + 8, 7},         // bright green
        {0x1e, red, 4 + 16, 0x1e},    // bright yellow on blue: the background stays
        {0x9f, 4, 1 + 16 + 128, 0x9f},
        {0x4f, 0, 0 + 0x40, 0x4f},    // the low attribute nibble 0xF is bright white
    };
    for (const Case& c : cases) {
        auto log = std::make_shared<DeviceLog>();
        const auto console = make_attribute_console(device(log, true, c.start));
        EXPECT_EQ(console->kind(), ConsoleKind::AttributeConsole);
        auto done = console->set_foreground(c.colour);
        ASSERT_TRUE(done.ok());
        EXPECT_TRUE(*done);
        ASSERT_TRUE(console->reset_colour().ok());
        // Each change flushes first, so text written before keeps its colour.
        EXPECT_EQ(log->events, (std::vector<std::string>{"flush", "attributes " + std::to_string(c.expected), "flush",
                                                         "attributes " + std::to_string(c.reset)}))
            << c.colour;
        // Colour goes through the attribute calls alone; no escape bytes may end up in the text.
        EXPECT_EQ(log->bytes, "");
    }
}

TEST(AttributeConsole, FlushFailureIsIgnoredAndWritesPassThrough) {
    auto log = std::make_shared<DeviceLog>();
    // Every write and flush of this device fails. The colour calls still succeed because they
    // ignore the flush result, while a failed write is passed on to the caller.
    const auto console = make_attribute_console(std::make_unique<FakeDevice>(log, true, 0x07, true));
    EXPECT_TRUE(console->set_foreground(green).ok());
    EXPECT_TRUE(console->reset_colour().ok());
    EXPECT_EQ(console->write("x").error().kind(), ErrorKind::BrokenPipe);
}

TEST(EscapeTerminal, BuiltInCygwinDescription) {
    auto log = std::make_shared<DeviceLog>();
    const auto terminal = make_escape_terminal(cygwin_description(), device(log));
    EXPECT_EQ(terminal->kind(), ConsoleKind::EscapeTerminal);
    // Colour 10 is bright green and comes out with the same bytes as plain green, since it is
    // folded to 2.
    for (const auto& [colour, bytes] : std::vector<std::pair<Colour, std::string>>{
             {red, "\x1b[31m"}, {green, "\x1b[32m"}, {yellow, "\x1b[33m"}, {10, "\x1b[32m"}}) {
        log->bytes.clear();
        auto done = terminal->set_foreground(colour);
        ASSERT_TRUE(done.ok());
        EXPECT_TRUE(*done);
        EXPECT_EQ(log->bytes, bytes);
    }
    log->bytes.clear();
    ASSERT_TRUE(terminal->reset_colour().ok());
    EXPECT_EQ(log->bytes, "\x1b[0m");
}

// A colour from 8 to 15 that the terminal lacks is lowered by 8, and if the result is still not
// below the colour count, nothing is written.
TEST(EscapeTerminal, FoldsBrightColoursOnlyWhereTheTerminalLacksThem) {
    struct Case {
        std::int32_t colours;
        Colour colour;
        std::optional<std::string> written;  // none: nothing done
    };
    // With 8 colours, 15 becomes 7. With 2 colours, 9 becomes 1 and is written, but 10 becomes 2
    // and is not. Colour 16 lies beyond the bright range, so a terminal with 16 colours gets
    // nothing for it instead of colour 8.
    const std::vector<Case> cases{
        {8, 10, "\x1b[32m"},  {8, 15, "\x1b[37m"},  {8, 7, "\x1b[37m"},        {8, 16, std::nullopt},
        {16, 10, "\x1b[92m"}, {16, 16, std::nullopt}, {256, 10, "\x1b[92m"}, {256, 200, "\x1b[38;5;200m"},
        {0, 2, std::nullopt}, {0, 10, std::nullopt},   {2, 9, "\x1b[31m"},    {2, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        auto log = std::make_shared<DeviceLog>();
        // setab has to be present although no background is set here, because a description
        // without it counts as having no colours.
        const auto terminal = make_escape_terminal(
            described(c.colours, {{"setaf", xterm_setaf}, {"setab", "\x1b[4%p1%dm"}}), device(log));
        auto done = terminal->set_foreground(c.colour);
        ASSERT_TRUE(done.ok());
        // The returned flag and the bytes must agree: false goes with an untouched stream, and is
        // not an error.
        EXPECT_EQ(*done, c.written.has_value()) << c.colours << " colours, colour " << c.colour;
        EXPECT_EQ(log->bytes, c.written.value_or("")) << c.colours << " colours, colour " << c.colour;
    }
}

TEST(EscapeTerminal, WithoutSetabNothingIsColouredButTheResetIsWritten) {
    auto log = std::make_shared<DeviceLog>();
    // Eight colours and a usable setaf are not enough without setab. The reset does not depend on
    // colour support, so sgr0 is still sent.
    const auto terminal = make_escape_terminal(described(8, {{"setaf", "\x1b[3%p1%dm"}, {"sgr0", "\x1b[0m"}}),
                                               device(log));
    auto done = terminal->set_foreground(green);
    ASSERT_TRUE(done.ok());
    EXPECT_FALSE(*done);
    EXPECT_EQ(log->bytes, "");
    ASSERT_TRUE(terminal->reset_colour().ok());
    EXPECT_EQ(log->bytes, "\x1b[0m");
}

TEST(EscapeTerminal, ResetTakesTheFirstOfSgr0SgrOp) {
    // With all parameters zero both conditionals are skipped, leaving `\x1b[0m`; the padding mark
    // `$<2>` at the end must not reach the output. When none of the three capabilities exists, the
    // reset succeeds and writes nothing.
    const std::string sgr = "\x1b[0%?%p1%t;7%;%?%p6%t;1%;m$<2>";
    const std::vector<std::pair<std::map<std::string, std::string, std::less<>>, std::string>> cases{
        {{{"sgr0", "\x1b(B\x1b[m"}, {"sgr", sgr}, {"op", "\x1b[39;49m"}}, "\x1b(B\x1b[m"},
        {{{"sgr", sgr}, {"op", "\x1b[39;49m"}}, "\x1b[0m"},
        {{{"op", "\x1b[39;49m"}}, "\x1b[39;49m"},
        {{}, ""},
    };
    for (const auto& [strings, expected] : cases) {
        auto log = std::make_shared<DeviceLog>();
        const auto terminal = make_escape_terminal(described(8, strings), device(log));
        ASSERT_TRUE(terminal->reset_colour().ok());
        EXPECT_EQ(log->bytes, expected);
    }
}

TEST(EscapeTerminal, MalformedCapabilitiesAndWriteFailuresAreIoErrors) {
    auto log = std::make_shared<DeviceLog>();
    // setaf contains an unknown `%q`, and sgr0 opens a conditional that it never closes. Both must
    // fail as invalid data before a single byte is written, so the terminal never receives half a
    // sequence.
    const auto broken = make_escape_terminal(
        described(8, {{"setaf", "\x1b[3%p1%q"}, {"setab", "\x1b[4%p1%dm"}, {"sgr0", "%?%p1%t"}}), device(log));
    auto colour = broken->set_foreground(green);
    ASSERT_FALSE(colour.ok());
    EXPECT_EQ(colour.error().kind(), ErrorKind::InvalidData);
    auto reset = broken->reset_colour();
    ASSERT_FALSE(reset.ok());
    EXPECT_EQ(reset.error().kind(), ErrorKind::InvalidData);
    EXPECT_EQ(log->bytes, "");

    // Here the description is sound and the device fails, so the error kind of the write has to
    // come through unchanged.
    const auto closed = make_escape_terminal(cygwin_description(), std::make_unique<FakeDevice>(log, false, 7, true));
    auto failed = closed->set_foreground(green);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), ErrorKind::BrokenPipe);
    EXPECT_EQ(closed->reset_colour().error().kind(), ErrorKind::BrokenPipe);
}

TEST(PlainStdout, WritesButNeverColours) {
    auto log = std::make_shared<DeviceLog>();
    const auto plain = make_plain_stdout(device(log));
    EXPECT_EQ(plain->kind(), ConsoleKind::PlainStdout);
    ASSERT_TRUE(plain->write("ok").ok());
    auto done = plain->set_foreground(green);
    ASSERT_TRUE(done.ok());
    // Not colouring is reported as success with false, so callers can treat all consoles alike.
    // The event list below shows that neither colour call touches the device, not even with a
    // flush.
    EXPECT_FALSE(*done);
    ASSERT_TRUE(plain->reset_colour().ok());
    ASSERT_TRUE(plain->flush().ok());
    EXPECT_EQ(log->bytes, "ok");
    EXPECT_EQ(log->events, (std::vector<std::string>{"write", "flush"}));
}

// An argument left as nullopt means that the variable is unset. That is not the same as empty: the
// fallback table has an empty TERM that still lets MSYSCON count.
ConsoleEnvironment environment(std::optional<std::string> term, std::optional<std::string> msyscon,
                               std::optional<std::string> terminfo = std::nullopt) {
    // An empty TERMINFO_DIRS keeps the lookup to the system directory and TERMINFO.
    return {.terminfo = {.term = std::move(term), .terminfo = std::move(terminfo), .terminfo_dirs = "", .home = {}},
            .msyscon = std::move(msyscon)};
}

TEST(OpenConsoleOut, FallsBackFromTheDatabaseToMinttyToTheConsole) {
    struct Case {
        std::optional<std::string> term;
        std::optional<std::string> msyscon;
        bool console;
        ConsoleKind kind;
    };
    // The order of choice is a database entry for TERM, then the built-in description if MSYSCON
    // is mintty.exe, then console attributes if the device has them, then plain output. The mintty
    // rows come out the same with and without a console, which shows that this step is taken
    // before the device is asked.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, true, ConsoleKind::AttributeConsole},
        {std::nullopt, std::nullopt, false, ConsoleKind::PlainStdout},
        // MSYSCON only counts when TERM is set.
        {std::nullopt, "mintty.exe", true, ConsoleKind::AttributeConsole},
        {"no-such-terminal", "mintty.exe", true, ConsoleKind::EscapeTerminal},
        {"no-such-terminal", "mintty.exe", false, ConsoleKind::EscapeTerminal},
        {"no-such-terminal", "conhost.exe", true, ConsoleKind::AttributeConsole},
        {"no-such-terminal", std::nullopt, false, ConsoleKind::PlainStdout},
        {"", "mintty.exe", false, ConsoleKind::EscapeTerminal},
    };
    for (const Case& c : cases) {
        auto log = std::make_shared<DeviceLog>();
        const auto out = open_console_out(environment(c.term, c.msyscon), device(log, c.console, 0x07));
        EXPECT_EQ(out->kind(), c.kind) << c.term.value_or("(unset)") << " " << c.msyscon.value_or("(unset)");
        ASSERT_TRUE(out->set_foreground(green).ok());
        ASSERT_TRUE(out->reset_colour().ok());
        // Only an escape terminal ever puts a byte into the stream.
        EXPECT_EQ(log->bytes, c.kind == ConsoleKind::EscapeTerminal ? "\x1b[32m\x1b[0m" : "");
    }
}

TEST(OpenConsoleOut, UsesTheDescriptionFoundAndIgnoresABrokenOne) {
    if (!terminfo_tools::have("tic")) GTEST_SKIP() << "tic is not installed";
    TempDir dir;
    // The capabilities print plain brackets instead of escapes, so "<2><>" can only come from this
    // entry and not from the built-in description that mintty.exe would otherwise select. Colour
    // 10 is folded to 2 because the entry has 8 colours.
    ASSERT_TRUE(terminfo_tools::compile(dir.path(), "found|test,\n\tcolors#8, setaf=<%p1%d>, setab=[%p1%d], sgr0=<>,\n"));
    // Entries are looked up in a subdirectory named after the first letter of the terminal, hence
    // "b".
    terminfo_tools::write_file(dir.path() / "b" / "broken", "\x1a\x01 short");
    auto log = std::make_shared<DeviceLog>();
    const auto found = open_console_out(environment("found", "mintty.exe", dir.path().string()), device(log, true));
    EXPECT_EQ(found->kind(), ConsoleKind::EscapeTerminal);
    ASSERT_TRUE(found->set_foreground(10).ok());
    ASSERT_TRUE(found->reset_colour().ok());
    EXPECT_EQ(log->bytes, "<2><>");

    // An entry that cannot be parsed is treated like a missing one: no error is raised, and the
    // choice moves on to the console attributes.
    const auto broken = open_console_out(environment("broken", std::nullopt, dir.path().string()), device(log, true));
    EXPECT_EQ(broken->kind(), ConsoleKind::AttributeConsole);
}

// Through the real lookup in the machine's database, what a terminal is sent for colours 0 to
// 15 and for the reset equals what tput prints for the colour after folding.
TEST(OpenConsoleOut, MatchesTputForTheDatabaseTerminals) {
    if (!terminfo_tools::have("tput")) GTEST_SKIP() << "tput is not installed";
    // Counts the colours really compared. Terminals absent from the database are passed over, so
    // without the final check the test could succeed having compared nothing.
    std::size_t compared = 0;
    for (const char* name : {"xterm-256color", "xterm", "xterm-16color", "screen", "screen-256color", "linux",
                             "vt100", "rxvt", "putty", "tmux-256color", "ansi", "cygwin"}) {
        SCOPED_TRACE(name);
        auto log = std::make_shared<DeviceLog>();
        const ConsoleEnvironment found{.terminfo = {.term = name, .terminfo = {}, .terminfo_dirs = {}, .home = {}},
                                       .msyscon = {}};
        const auto out = open_console_out(found, device(log));
        // This device has no console and MSYSCON is unset, so an escape terminal can only result
        // from an entry in the database.
        if (out->kind() != ConsoleKind::EscapeTerminal) continue;  // not in this machine's database
        const std::string tput = "tput -T " + std::string(name);
        const auto colours = terminfo_tools::run(tput + " colors");
        // Both capabilities must be available for colours to count, the same rule as in the test
        // without setab; otherwise the usable number is 0 and every colour is expected to do
        // nothing.
        const bool settable = terminfo_tools::run(tput + " setaf 1") && terminfo_tools::run(tput + " setab 1");
        const int usable = colours && settable ? std::stoi(*colours) : 0;
        for (Colour colour = 0; colour < 16; ++colour) {
            log->bytes.clear();
            auto done = out->set_foreground(colour);
            ASSERT_TRUE(done.ok());
            // The expected folding, worked out independently of the code under test: with 8 usable
            // colours, 12 becomes 4. The loop stops at 15, so this short form needs no upper
            // limit.
            const Colour folded = colour >= 8 && static_cast<int>(colour) >= usable ? colour - 8 : colour;
            if (static_cast<int>(folded) >= usable) {
                EXPECT_FALSE(*done);
                EXPECT_EQ(log->bytes, "");
                continue;
            }
            EXPECT_TRUE(*done);
            const auto expected = terminfo_tools::run(tput + " setaf " + std::to_string(folded));
            ASSERT_TRUE(expected.has_value());
            EXPECT_EQ(log->bytes, *expected) << "colour " << colour;
            ++compared;
        }
        log->bytes.clear();
        ASSERT_TRUE(out->reset_colour().ok());
        // Compared only where tput prints sgr0, since without it the reset may come from another
        // capability.
        if (const auto sgr0 = terminfo_tools::run(tput + " sgr0")) {
            EXPECT_EQ(log->bytes, *sgr0);
        }
    }
    EXPECT_GT(compared, 0u);
}

TEST(StdoutIsTerminal, PseudoTerminalPipeNames) {
    // Accepted names have an msys or cygwin part and a pty part, with or without a path in front.
    // The rejected ones miss one of these, such as the msys name with "pipe" or mintty-pty0, or,
    // as in `\msys-pty\other`, have them in a leading path component and not in the last one.
    const std::vector<std::pair<std::string, bool>> cases{
        {"\\msys-1888ae32e00d56aa-pty0-from-master", true},
        {"\\Device\\NamedPipe\\cygwin-e022582115c10879-pty3-to-master", true},
        {"msys-dd50a72ab4668b33-pty1-to-master", true},
        {"\\msys-1888ae32e00d56aa-pipe-0x1", false},
        {"\\mintty-pty0", false},
        {"\\Device\\NamedPipe\\Win32Pipes.00001234", false},
        {"\\msys-pty\\other", false},
        {"", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(is_pty_pipe_name(name), expected) << name;
}

}  // namespace
