/*
 * Writes a mark or a line as each result arrives, and closes a line of marks with the finished
 * count against the total. begin_run comes first, since it stores the total that the progress and
 * end_run read. count_ grows over the whole run, while column_ covers only the open line of marks
 * and is zero when none is open. A failed write returns its error at once.
 */
#include "runner/report/terse_report.hpp"

#include <string>


namespace runner {
namespace {

// A line of short results holds this many marks before the progress ends it.
constexpr std::size_t line_width = 88;

}  // namespace

TerseReport::TerseReport(ConsoleOut& out, const ReportSettings& settings)
    : pen_(out, settings.colour), show_output_(settings.show_output) {}

IoStatus TerseReport::list_entry(const TestEntry& entry, std::string_view kind_text) {
    return write_listing_line(pen_, entry, kind_text);
}

IoStatus TerseReport::begin_run(std::size_t test_count, std::optional<std::uint64_t> seed) {
    total_ = test_count;
    return write_run_header(pen_, test_count, seed);
}

IoStatus TerseReport::test_running_long(const TestEntry& entry) { return write_running_long(pen_, entry); }

IoStatus TerseReport::test_finished(const FinishedTest& test) {
    switch (test.result.kind) {
        case TestVerdict::Kind::Passed: return write_short_result(".", green);
        case TestVerdict::Kind::Ignored: return write_short_result("i", yellow);
        case TestVerdict::Kind::Failed:
        case TestVerdict::Kind::FailedWithNote:
        case TestVerdict::Kind::OverTime: break;
    }
    // A failure gets a line of its own, so the marks before it are closed with the progress.
    if (column_ != 0) {
        if (auto status = write_progress(); !status) return status;
    }
    // Counted after the progress, which so covers only the marks before this failure: five marks
    // in a run of ten close with " 5/10", and the failure shows in the next count.
    ++count_;
    if (auto status = pen_.write(std::string(test.entry.name) + " --- "); !status) return status;
    if (auto status = pen_.write_coloured("FAILED", red); !status) return status;
    return pen_.write("\n");
}

IoResult<bool> TerseReport::end_run(const RunTally& tally) {
    if (show_output_) {
        if (auto status = write_section(pen_, "successes", tally.successes, SectionText::AsPrinted); !status) return status.error();
    }
    // Time failures have no section of their own in this style.
    if (tally.failed > 0) {
        // tally.failed includes tests that ran over time, so the failures list can be empty here.
        if (auto status = write_section(pen_, "failures", tally.failures, SectionText::ControlsEscaped); !status) return status.error();
    }
    if (auto status = write_summary(pen_, tally); !status) return status.error();
    // A run of one ignored test repeats its reason after the summary, as the mark alone cannot
    // show it.
    if (total_ == 1 && tally.ignored_tests.size() == 1 && tally.ignored_tests.front().entry.ignore_message) {
        const TestEntry& only = tally.ignored_tests.front().entry;
        const std::string line =
            "test: " + std::string(only.name) + ", ignore_message: " + std::string(*only.ignore_message) + "\n\n";
        if (auto status = pen_.write(line); !status) return status.error();
    }
    return tally.failed == 0;
}

IoStatus TerseReport::write_short_result(std::string_view mark, Colour colour) {
    if (auto status = pen_.write_coloured(mark, colour); !status) return status;
    ++count_;
    ++column_;
    // column_ already includes this mark, so with a width of 88 the progress follows the 87th
    // mark, and write_progress sets column_ back to zero.
    return column_ % line_width == line_width - 1 ? write_progress() : IoStatus{};
}

IoStatus TerseReport::write_progress() {
    column_ = 0;
    std::string progress{" "};
    progress.append(std::to_string(count_)).append("/").append(std::to_string(total_)).append("\n");
    return pen_.write(progress);
}

}  // namespace runner
