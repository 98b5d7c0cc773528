// Report files written in the same run as the console report (GOLDEN_JUNIT_FILE, else
// XML_OUTPUT_FILE; GOLDEN_JSON_FILE): each holds what `--format junit` or `--format json`
// would print for the run. A file's bytes go to a new file beside it, renamed over its name once
// the report is complete, so a reader never finds half a document.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/console_out.hpp"
#include "os/files.hpp"
#include "report/report_writer.hpp"

namespace runner {

// A report's file while the run goes on: a plain output that writes to the new file beside
// the named one (".NAME.new-PID-N"), which goes away unless committed.
class ReportFile final : public ConsoleOut {
public:
    static IoResult<std::unique_ptr<ReportFile>> open(const std::string& path);
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;
    ~ReportFile() override;

    ConsoleKind kind() const override { return ConsoleKind::PlainStdout; }
    IoStatus write(std::string_view bytes) override;
    // Writes are unbuffered; the bytes reach the disk at `commit`.
    IoStatus flush() override { return {}; }
    IoResult<bool> set_foreground(Colour) override { return false; }
    IoStatus reset_colour() override { return {}; }

    // Puts the file in place under its name.
    IoStatus commit();

private:
    ReportFile(std::string path, std::string fresh, FileHandle handle)
        : path_(std::move(path)), fresh_(std::move(fresh)), handle_(handle) {}

    std::string path_;
    std::string fresh_;
    FileHandle handle_;
    bool open_ = true;
    bool committed_ = false;
};

// The report files of one run, with the writers that fill them.
class ReportFiles {
public:
    // Opens every file the options name; one that cannot be written raises a failure naming the
    // path and the reason, before any test has started.
    ReportFiles(const RunOptions& options, const ReportSettings& console_settings);
    ReportFiles(const ReportFiles&) = delete;
    ReportFiles& operator=(const ReportFiles&) = delete;
    ~ReportFiles();

    // The writer to drive: `console` alone when no file was asked for, else one that hands each
    // call to `console` and then to each file's writer; the console's answer counts.
    ReportWriter& writer(ReportWriter& console);
    // After the report's last call: puts every file in place.
    IoStatus commit();

private:
    struct Entry {
        std::unique_ptr<ReportFile> file;
        std::unique_ptr<ReportWriter> writer;
    };
    std::vector<Entry> entries_;
    std::unique_ptr<ReportWriter> tee_;
};

}  // namespace runner
