// A stream of JSON events, one object per line, written while the run goes on.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "runner/console/console_out.hpp"
#include "runner/report/report_writer.hpp"

namespace runner {

class JsonReport final : public ReportWriter {
public:
    // Never coloured; passing tests carry their output with `show_output`.
    JsonReport(ConsoleOut& out, const ReportSettings& settings)
        : out_(out), show_output_(settings.show_output), file_(settings.file) {}

    IoStatus begin_listing() override;
    IoStatus list_entry(const TestEntry& entry, std::string_view kind_text) override;
    IoStatus end_listing(const ListingTally& tally) override;
    IoStatus begin_run(std::size_t test_count, std::optional<std::uint64_t> seed) override;
    IoStatus test_started(const TestEntry& entry) override;
    IoStatus test_running_long(const TestEntry& entry) override;
    IoStatus test_finished(const FinishedTest& test) override;
    // In a report file, a "not_run" event per test; standard output's stream has none.
    IoStatus tests_not_run(const event::NotRun& not_run) override;
    IoResult<bool> end_run(const RunTally& tally) override;
    // Each stopped test's failed event, then the suite's: the stream ends as a whole one does.
    IoStatus end_interrupted_run(const RunTally& tally, const event::Interrupted& interrupted) override;

private:
    // Each event is built whole and handed over in one write, so no reader sees a torn line.
    IoStatus write_line(const std::string& members);
    IoStatus not_run_lines(std::span<const TestEntry> tests, std::string_view reason);
    // A report file's form of a finished test: its time always, each failure's reason as
    // `message` beside its whole text.
    IoStatus file_test_finished(const FinishedTest& test);

    ConsoleOut& out_;
    bool show_output_;
    std::optional<FileReport> file_;
    std::size_t not_run_ = 0;
    std::size_t flaky_ = 0;
};

}  // namespace runner
