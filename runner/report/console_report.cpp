/*
 * Builds the console report's text as strings and hands each finished piece to a `ConsolePen`,
 * which writes and flushes it. The free functions keep no state: each gets the pen and the data to
 * show. Each returns the first failed status at once, so it writes nothing more after an error.
 */
#include "runner/report/console_report.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "runner/report/report_time.hpp"

namespace runner {

IoStatus ConsolePen::write(std::string_view piece) {
    if (auto status = out_.write(piece); !status) return status;
    return out_.flush();
}

IoStatus ConsolePen::write_coloured(std::string_view word, Colour colour) {
    // The plain path goes through `write`, so it ends with a flush as well. On the other path the
    // colour is reset before the flush, so later text does not take it on.
    if (!colour_ || out_.kind() == ConsoleKind::PlainStdout) return write(word);
    if (auto set = out_.set_foreground(colour); !set) return set.status();
    if (auto status = out_.write(word); !status) return status;
    if (auto status = out_.reset_colour(); !status) return status;
    return out_.flush();
}

IoStatus write_listing_line(ConsolePen& pen, const TestEntry& entry, std::string_view kind_text) {
    return pen.write(std::string(entry.name) + ": " + std::string(kind_text) + "\n");
}

IoStatus write_run_header(ConsolePen& pen, std::size_t test_count, std::optional<std::uint64_t> seed) {
    std::string header = "\nrunning " + std::to_string(test_count) + (test_count == 1 ? " test" : " tests");
    // Tests whether a seed was given, not its value, so a seed of 0 is shown too.
    if (seed) header += " (shuffle seed: " + std::to_string(*seed) + ")";
    header += '\n';
    return pen.write(header);
}

IoStatus write_running_long(ConsolePen& pen, const TestEntry& entry) {
    // The engine announces a test 60 seconds after its start; only the engine's own tests
    // shorten that, so the text names the real span.
    return pen.write("test " + std::string(entry.name) + " has been running for over 60 seconds\n");
}

IoStatus write_section(ConsolePen& pen, std::string_view title, std::span<const TestWithOutput> tests,
                       SectionText shown) {
    const std::string heading = std::string{"\n"}.append(title).append(":\n");
    if (auto status = pen.write(heading); !status) return status;

    std::vector<std::string_view> names;
    names.reserve(tests.size());
    std::string blocks;
    for (const auto& test : tests) {
        // Kept before the check for output, so a silent test has no block but still stands in the
        // closing list.
        names.push_back(test.entry.name);
        if (test.output.empty()) continue;
        blocks += "---- ";
        blocks += test.entry.name;
        blocks += " stdout ----\n";
        if (shown == SectionText::ControlsEscaped) {
            append_control_escaped(blocks, utf8_lossy(test.output));
        } else {
            blocks += utf8_lossy(test.output);
        }
        // Added even when the output ends in a line break, which leaves a blank line before the
        // next block.
        blocks += '\n';
    }
    if (!blocks.empty()) {
        if (auto status = pen.write("\n" + blocks); !status) return status;
    }

    if (auto status = pen.write(heading); !status) return status;
    // Only the names are sorted; the blocks keep the order of `tests`.
    std::sort(names.begin(), names.end());
    std::string listed;
    for (const auto name : names) {
        listed += "    ";
        listed += name;
        listed += '\n';
    }
    return listed.empty() ? IoStatus{} : pen.write(listed);
}

IoStatus write_summary(ConsolePen& pen, const RunTally& tally) {
    if (auto status = pen.write("\ntest result: "); !status) return status;
    // The failure count alone decides the word. It is a piece of its own so that the colour covers
    // nothing else.
    const auto verdict = tally.failed == 0 ? pen.write_coloured("ok", green) : pen.write_coloured("FAILED", red);
    if (!verdict) return verdict;
    std::string counts = ". " + std::to_string(tally.passed) + " passed; " + std::to_string(tally.failed) +
                         " failed; " + std::to_string(tally.ignored) + " ignored; " +
                         std::to_string(tally.measured) + " measured; " + std::to_string(tally.filtered_out) +
                         " filtered out";
    // Shown whenever the value is set, so a count of 0 still prints "; 0 flaky".
    if (tally.flaky) counts += "; " + std::to_string(*tally.flaky) + " flaky";
    if (tally.suite_time) counts += "; finished in " + fixed_seconds(*tally.suite_time, 2) + "s";
    counts += "\n\n";
    return pen.write(counts);
}

}  // namespace runner
