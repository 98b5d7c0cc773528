// The default console style: one line per test.
#pragma once

#include <optional>

#include "runner/console/console_out.hpp"
#include "runner/report/console_report.hpp"
#include "runner/report/report_writer.hpp"
#include "runner/time_limits.hpp"

namespace runner {

class PrettyReport final : public ReportWriter {
public:
    PrettyReport(ConsoleOut& out, const ReportSettings& settings);

    IoStatus list_entry(const TestEntry& entry, std::string_view kind_text) override;
    IoStatus end_listing(const ListingTally& tally) override;
    IoStatus begin_run(std::size_t test_count, std::optional<std::uint64_t> seed) override;
    IoStatus test_started(const TestEntry& entry) override;
    IoStatus test_running_long(const TestEntry& entry) override;
    IoStatus test_finished(const FinishedTest& test) override;
    IoResult<bool> end_run(const RunTally& tally) override;

private:
    IoStatus write_name_part(const TestEntry& entry);
    IoStatus write_result_word(const TestVerdict& verdict, const TestEntry& entry);
    // After the result word of a test tried more than once: flaky, or how often it failed.
    IoStatus write_tries(const FinishedTest& test);
    IoStatus write_time_suffix(const FinishedTest& test);

    ConsolePen pen_;
    bool concurrent_;
    std::optional<TimeLimits> time_limits_;
    bool show_output_;
};

}  // namespace runner
