/*
 * Builds each style's writer behind a plain function, so that the table in the header can hold the
 * functions' addresses while the writer classes stay out of it. A caller finds its row with
 * report_format and calls make_writer. The table itself is checked as this is compiled.
 */
#include "runner/report/report_formats.hpp"

#include "runner/report/json_report.hpp"
#include "runner/report/junit_report.hpp"
#include "runner/report/pretty_report.hpp"
#include "runner/report/terse_report.hpp"

namespace runner {
namespace {

// Each format has one row, or the parser and the factory would disagree on what a name means.
constexpr bool every_format_has_one_row() {
    for (const ReportFormat& format : report_formats) {
        int rows = 0;
        for (const ReportFormat& other : report_formats) rows += other.id == format.id ? 1 : 0;
        // The lookup gives the first row with a name, so comparing addresses catches a repeated
        // one: were rows 0 and 2 both "pretty", row 2 would find row 0.
        if (rows != 1 || find_report_format(format.name) != &format) return false;
    }
    return true;
}
static_assert(every_format_has_one_row(), "report_formats: one row per OutputFormat, each name once");

}  // namespace

std::unique_ptr<ReportWriter> make_pretty_report(ConsoleOut& out, const ReportSettings& settings) {
    return std::make_unique<PrettyReport>(out, settings);
}

std::unique_ptr<ReportWriter> make_terse_report(ConsoleOut& out, const ReportSettings& settings) {
    return std::make_unique<TerseReport>(out, settings);
}

std::unique_ptr<ReportWriter> make_json_report(ConsoleOut& out, const ReportSettings& settings) {
    return std::make_unique<JsonReport>(out, settings);
}

std::unique_ptr<ReportWriter> make_junit_report(ConsoleOut& out, const ReportSettings& settings) {
    return std::make_unique<JunitReport>(out, settings);
}

}  // namespace runner
