// One JUnit XML document, written on a single line when the run ends.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/console/console_out.hpp"
#include "runner/report/report_writer.hpp"

namespace runner {

// Captured output as the content of a system-out element: UTF-8 decoded, cut into CDATA
// sections around "]]>" and "<?", with each line break as the reference "&#xA;" between
// sections so the document stays on one line.
std::string cdata_text(std::string_view output);

// `text` ready to stand between double quotes as an XML attribute value, on one line.
std::string xml_attribute(std::string_view text);

struct ClassAndName {
    std::string class_name;
    std::string name;
};

// The testcase's classname and name, derived from the entry's kind and name.
ClassAndName class_and_name(const TestEntry& entry);

class JunitReport final : public ReportWriter {
public:
    // Never coloured; passing tests keep their output in the document with `show_output`.
    JunitReport(ConsoleOut& out, const ReportSettings& settings)
        : out_(out), show_output_(settings.show_output), file_(settings.file) {}

    IoStatus begin_run(std::size_t test_count, std::optional<std::uint64_t> seed) override;
    IoStatus test_finished(const FinishedTest& test) override;
    // A report file lists them as skipped, with the reason; standard output's form has no place for them.
    IoStatus tests_not_run(const event::NotRun& not_run) override;
    IoResult<bool> end_run(const RunTally& tally) override;
    // The whole document still: the stopped tests as failures, those never started as skipped.
    IoStatus end_interrupted_run(const RunTally& tally, const event::Interrupted& interrupted) override;

private:
    IoStatus write_document(const RunTally& tally, std::span<const TestEntry> not_started);
    std::string file_document(const RunTally& tally, std::span<const TestEntry> not_started) const;

    ConsoleOut& out_;
    bool show_output_;
    std::optional<FileReport> file_;
    std::vector<FinishedTest> finished_;
    std::vector<TestEntry> not_run_;
    std::string_view not_run_reason_;  // in finishing order, until the document is written
};

}  // namespace runner
