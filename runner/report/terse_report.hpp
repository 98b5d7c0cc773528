// The compact console style: one character per passing or ignored test, a line per failure.
#pragma once

#include "runner/console/console_out.hpp"
#include "runner/report/console_report.hpp"
#include "runner/report/report_writer.hpp"

namespace runner {

class TerseReport final : public ReportWriter {
public:
    // Whether tests run at once changes nothing here: every result is a mark or a whole line.
    TerseReport(ConsoleOut& out, const ReportSettings& settings);

    IoStatus list_entry(const TestEntry& entry, std::string_view kind_text) override;
    IoStatus begin_run(std::size_t test_count, std::optional<std::uint64_t> seed) override;
    IoStatus test_running_long(const TestEntry& entry) override;
    IoStatus test_finished(const FinishedTest& test) override;
    IoResult<bool> end_run(const RunTally& tally) override;

private:
    IoStatus write_short_result(std::string_view mark, Colour colour);
    IoStatus write_progress();

    ConsolePen pen_;
    bool show_output_;
    std::size_t count_ = 0;
    std::size_t column_ = 0;
    std::size_t total_ = 0;
};

}  // namespace runner
