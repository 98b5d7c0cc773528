// Report files written in the same run as the console report (GOLDEN_JUNIT_FILE, else
// XML_OUTPUT_FILE; GOLDEN_JSON_FILE): each holds the run in the form of `--format junit` or
// `--format json`, with what a CI dashboard reads besides (times, host, shard, each failure's
// reason, the tests that never ran). A plain file gets its bytes through a new file beside it,
// renamed over its name once the report is complete, so a reader never finds half a document;
// a device or a FIFO is written where it stands.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "runner/console/console_out.hpp"
#include "runner/report/report_writer.hpp"

namespace runner {

// A report's file while the run goes on: a plain output into the file's new content, which
// goes away unless committed.
class ReportFile final : public ConsoleOut {
public:
    static IoResult<std::unique_ptr<ReportFile>> open(const std::string& path);
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    ConsoleKind kind() const override { return ConsoleKind::PlainStdout; }
    IoStatus write(std::string_view bytes) override;
    // Writes are unbuffered; the bytes reach the disk at `commit`.
    IoStatus flush() override { return {}; }
    IoResult<bool> set_foreground(Colour) override { return false; }
    IoStatus reset_colour() override { return {}; }

    const std::string& path() const { return path_; }
    // Puts the file in place under its name, after whatever it still holds back.
    IoStatus commit();
    // After a failure: removes the file an earlier run left under the name, so that nobody
    // takes it for this run's. What is written in place (a device, a FIFO) is left alone.
    void discard() noexcept;

    // For a file that is the console's own output: its bytes wait while `console_mid_line` is
    // true, so that neither a console line nor a report's line is cut by the other.
    void follow_console(const bool* console_mid_line) { console_mid_line_ = console_mid_line; }
    // Writes what waited for the console's line to end.
    void release() noexcept;

private:
    ReportFile(std::string path, ReplacedFile file) : path_(std::move(path)), file_(std::move(file)) {}

    std::string path_;
    ReplacedFile file_;
    const bool* console_mid_line_ = nullptr;
    std::string held_;
    std::optional<IoError> failed_;  // of a release, told at the next write or the commit
};

// The report files of one run, with the writers that fill them.
class ReportFiles {
public:
    // Opens every file the options name; one that cannot be written raises a failure naming the
    // path and the reason, before any test has started.
    // `registry` numbers a CTest part's suite.
    ReportFiles(const RunOptions& options, const ReportSettings& console_settings,
                std::span<const TestEntry> registry = {});
    ReportFiles(const ReportFiles&) = delete;
    ReportFiles& operator=(const ReportFiles&) = delete;
    ~ReportFiles();

    // What the console report must write to: `out` itself, or, when a report file is the
    // console's own output, `out` watched for the ends of its lines.
    ConsoleOut& console_out(ConsoleOut& out);
    // The writer to drive: `console` alone when no file was asked for, else one that hands each
    // call to `console` and to each file's writer. One output that fails is left out from then
    // on and the others go on, so every result still reaches them; the console's answer counts.
    ReportWriter& writer(ReportWriter& console);
    // After the report's last call, with what the console made of the run: puts every file in
    // place. A file that could not be completed gets a line on standard error naming it and the
    // reason, and makes the run fail; a console that failed gives its error. Files never
    // finished (the run ended early on an error) are discarded when these go.
    IoResult<bool> finish(IoResult<bool> console);

    struct Output {
        ReportWriter* writer;
        std::optional<IoError> failed;
    };

private:
    struct Entry {
        std::unique_ptr<ReportFile> file;
        std::unique_ptr<ReportWriter> writer;
        std::string_view what;
    };
    std::vector<Entry> entries_;
    std::unique_ptr<ConsoleOut> watched_console_;
    bool console_mid_line_ = false;
    // The console first, then each file's writer, in the order of `entries_`.
    std::vector<Output> outputs_;
    std::unique_ptr<ReportWriter> tee_;
    bool finished_ = false;
};

// The form a report file's testsuite takes of its run: the suite's name from the program's
// name, with the shard when the run is one ("golden_vornik shard 1 of 3") and the test of a
// CTest part ("golden_vornik golden_setup", numbered by its place in `registry`); the
// properties; when it started.
FileReport file_report(const RunOptions& options, std::span<const TestEntry> registry);

}  // namespace runner
