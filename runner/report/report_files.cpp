#include "report/report_files.hpp"

#include <atomic>
#include <filesystem>
#include <utility>

#include "console/terminal.hpp"
#include "failure_hook.hpp"
#include "os/environment.hpp"
#include "os/files.hpp"
#include "report/report_formats.hpp"

namespace runner {
namespace {

// ".NAME.new-PID-N" in the directory of `path`.
std::string fresh_name(const std::string& path, unsigned count) {
    std::filesystem::path fresh = utf8_path(path);
    const std::string name = path_utf8(fresh.filename());
    fresh.replace_filename(utf8_path("." + name + ".new-" + std::to_string(current_process_id()) + "-" +
                                     std::to_string(count)));
    return path_utf8(fresh);
}

class TeeReport final : public ReportWriter {
public:
    TeeReport(ReportWriter& console, std::vector<ReportWriter*> files) : console_(console), files_(std::move(files)) {}

    IoStatus begin_run(std::size_t test_count, std::optional<std::uint64_t> seed) override {
        return each([&](ReportWriter& writer) { return writer.begin_run(test_count, seed); });
    }
    IoStatus test_started(const TestEntry& entry) override {
        return each([&](ReportWriter& writer) { return writer.test_started(entry); });
    }
    IoStatus test_running_long(const TestEntry& entry) override {
        return each([&](ReportWriter& writer) { return writer.test_running_long(entry); });
    }
    IoStatus test_finished(const FinishedTest& test) override {
        return each([&](ReportWriter& writer) { return writer.test_finished(test); });
    }
    IoResult<bool> end_run(const RunTally& tally) override {
        IoResult<bool> passed = console_.end_run(tally);
        if (!passed) return passed;
        for (ReportWriter* file : files_) {
            if (auto ended = file->end_run(tally); !ended) return ended.error();
        }
        return passed;
    }
    IoStatus end_interrupted_run(const RunTally& tally, const event::Interrupted& interrupted) override {
        return each([&](ReportWriter& writer) { return writer.end_interrupted_run(tally, interrupted); });
    }

private:
    template <class Call>
    IoStatus each(const Call& call) {
        if (IoStatus status = call(console_); !status) return status;
        for (ReportWriter* file : files_) {
            if (IoStatus status = call(*file); !status) return status;
        }
        return {};
    }

    ReportWriter& console_;
    std::vector<ReportWriter*> files_;
};

}  // namespace

IoResult<std::unique_ptr<ReportFile>> ReportFile::open(const std::string& path) {
    static std::atomic<unsigned> made{0};
    // A directory there would only refuse the rename at the end, after the whole run.
    if (is_directory(path)) return IoError::kind_only(ErrorKind::IsADirectory);
    for (;;) {
        std::string fresh = fresh_name(path, made.fetch_add(1));
        IoResult<FileHandle> handle = create_file(fresh, CreateMode::New);
        if (handle) return std::unique_ptr<ReportFile>(new ReportFile(path, std::move(fresh), *handle));
        if (handle.error().kind() != ErrorKind::AlreadyExists) return handle.error();
    }
}

ReportFile::~ReportFile() {
    if (open_) close_file(handle_);
    if (!committed_) (void)remove_file(fresh_);
}

IoStatus ReportFile::write(std::string_view bytes) { return write_to_handle(handle_, bytes); }

IoStatus ReportFile::commit() {
    open_ = false;
    if (IoStatus closed = sync_and_close(handle_); !closed) return closed;
    if (IoStatus renamed = rename_over(fresh_, path_); !renamed) return IoError::at_path(renamed.error(), utf8_path(path_));
    committed_ = true;
    return {};
}

ReportFiles::ReportFiles(const RunOptions& options, const ReportSettings& console_settings) {
    const auto add = [&](const std::optional<std::string>& path, OutputFormat format, std::string_view what) {
        if (!path) return;
        IoResult<std::unique_ptr<ReportFile>> file = ReportFile::open(*path);
        if (!file) {
            raise_failure("cannot write the " + std::string(what) + " report file `" + utf8_lossy(*path) +
                          "`: " + file.error().display());
        }
        ReportSettings settings = console_settings;
        settings.format = format;
        settings.colour = false;
        Entry entry{std::move(*file), nullptr};
        entry.writer = report_format(format).make_writer(*entry.file, settings);
        entries_.push_back(std::move(entry));
    };
    add(options.junit_file, OutputFormat::Junit, "JUnit");
    add(options.json_file, OutputFormat::Json, "JSON");
}

ReportFiles::~ReportFiles() = default;

ReportWriter& ReportFiles::writer(ReportWriter& console) {
    if (entries_.empty()) return console;
    std::vector<ReportWriter*> files;
    for (Entry& entry : entries_) files.push_back(entry.writer.get());
    tee_ = std::make_unique<TeeReport>(console, std::move(files));
    return *tee_;
}

IoStatus ReportFiles::commit() {
    for (Entry& entry : entries_) {
        if (IoStatus committed = entry.file->commit(); !committed) return committed;
    }
    return {};
}

}  // namespace runner
