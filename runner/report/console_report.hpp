// Pieces shared by the two console styles, pretty and terse.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/io_error.hpp"
#include "runner/console/console_out.hpp"
#include "runner/report/report_writer.hpp"

namespace runner {

// Writes report text to the console one piece at a time, flushing after each piece so a
// console shows progress while a run goes on.
class ConsolePen {
public:
    ConsolePen(ConsoleOut& out, bool colour) : out_(out), colour_(colour) {}

    IoStatus write(std::string_view piece);
    // The word in `colour` when colouring is on and the console can show it; plain otherwise.
    IoStatus write_coloured(std::string_view word, Colour colour);
    bool colour_on() const { return colour_; }

private:
    ConsoleOut& out_;
    bool colour_;
};

// "name: test\n", the listing line.
IoStatus write_listing_line(ConsolePen& pen, const TestEntry& entry, std::string_view kind_text);

// "\nrunning 3 tests (shuffle seed: 7)\n".
IoStatus write_run_header(ConsolePen& pen, std::size_t test_count, std::optional<std::uint64_t> seed);

// The "long-running" notice, identical in both styles.
IoStatus write_running_long(ConsolePen& pen, const TestEntry& entry);

// A results section: the title, the captured output of each test that printed something,
// the title again, then the tests' names in byte order.
// What a section shows of the captured output: as printed, or, for failures, whose text carries
// what the tool wrote, with its control characters escaped so that they cannot steer the terminal.
enum class SectionText { AsPrinted, ControlsEscaped };
IoStatus write_section(ConsolePen& pen, std::string_view title, std::span<const TestWithOutput> tests,
                       SectionText shown);

// "\ntest result: ok. 9 passed; ...; finished in 1.23s\n\n".
IoStatus write_summary(ConsolePen& pen, const RunTally& tally);

}  // namespace runner
