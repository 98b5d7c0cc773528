/*
 * Runs the JUnit and JSON report files alongside the console's report. ReportFiles opens the files
 * when it is constructed, and writer() puts the console's writer and theirs behind one TeeReport,
 * which passes on each event and records errors per output. finish() then commits the files that
 * are whole; if it is never called, the destructor discards them. A report sent to standard output
 * shares it with the console: WatchedConsole keeps a flag for an unfinished console line, and
 * ReportFile holds its bytes back while that flag is set.
 */
#include "runner/report/report_files.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/environment.hpp"
#include "runner/console/terminal.hpp"
#include "runner/failure_hook.hpp"
#include "runner/report/report_formats.hpp"
#include "runner/report/report_properties.hpp"

namespace runner {
namespace {

// Passes each event of a run to the outputs in their order. The vector belongs to ReportFiles and
// must outlive this object; finish() reads the errors stored in it.
class TeeReport final : public ReportWriter {
public:
    explicit TeeReport(std::vector<ReportFiles::Output>& outputs) : outputs_(outputs) {}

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
    IoStatus tests_not_run(const event::NotRun& not_run) override {
        return each([&](ReportWriter& writer) { return writer.tests_not_run(not_run); });
    }
    IoResult<bool> end_run(const RunTally& tally) override {
        // The first output that ends without an error gives the verdict. The console stands first,
        // so its answer counts unless it has failed; if no output gives one, the tally decides.
        std::optional<bool> passed;
        (void)each([&](ReportWriter& writer) -> IoStatus {
            IoResult<bool> ended = writer.end_run(tally);
            if (!ended) return ended.error();
            if (!passed) passed = *ended;
            return {};
        });
        return passed.value_or(tally.failed == 0);
    }
    IoStatus end_interrupted_run(const RunTally& tally, const event::Interrupted& interrupted) override {
        return each([&](ReportWriter& writer) { return writer.end_interrupted_run(tally, interrupted); });
    }

private:
    // Every output that has not failed gets the call; a failure leaves that output out from then
    // on and is told at the end.
    template <class Call>
    IoStatus each(const Call& call) {
        for (ReportFiles::Output& output : outputs_) {
            if (output.failed) continue;
            if (IoStatus status = call(*output.writer); !status) output.failed = status.error();
        }
        // Success even when an output has just failed, so that the run goes on for the others.
        return {};
    }

    std::vector<ReportFiles::Output>& outputs_;
};

// Days since 1970-01-01 as a civil date (the proleptic Gregorian calendar).
struct CivilDate {
    long long year;
    unsigned month;
    unsigned day;
};
CivilDate civil_from_days(long long days) {
    // Moves day 0 to 1 March of year 0, which puts a leap day at the end of its year. Day 0
    // becomes 719468: era 4, day_of_era 135080, year_of_era 369, day_of_year 306, shifted_month
    // 10, which comes out as 1970-01-01.
    days += 719468;
    // An era is 400 years, or 146097 days. Division truncates toward zero, so negative days are
    // first lowered to make it round down.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days so that dividing by 365 gives 0 to 399. The last term matters only
    // on the era's final day, 146096, which would otherwise fall into year 400.
    const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months count from March as 0, and each five from there span 153 days. January and February
    // come out as 10 and 11 and belong to the next civil year, hence the year's `month <= 2`
    // below.
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    return {static_cast<long long>(year_of_era) + era * 400 + (month <= 2), month, day};
}

std::string two_digits(unsigned value) { return std::string{value < 10 ? "0" : ""}.append(std::to_string(value)); }

// Now in UTC as "2026-12-19T17:03:48.125Z": with the zone, so that no reader takes it for its own
// local time, and with milliseconds, so that runs started in one second keep their order.
std::string utc_timestamp() {
    const long long milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
    // Rounds down before 1970 too, so the fraction stays within 0 to 999: -1 ms is second -1 with
    // fraction 999. The days below are split off in the same way.
    const long long seconds = (milliseconds >= 0 ? milliseconds : milliseconds - 999) / 1000;
    const auto fraction = static_cast<unsigned>(milliseconds - seconds * 1000);
    const long long days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const auto in_day = static_cast<unsigned>(seconds - days * 86400);
    const CivilDate date = civil_from_days(days);
    return std::to_string(date.year) + "-" + two_digits(date.month) + "-" + two_digits(date.day) + "T" +
           two_digits(in_day / 3600) + ":" + two_digits(in_day / 60 % 60) + ":" + two_digits(in_day % 60) + "." +
           std::to_string(fraction / 100) + two_digits(fraction % 100) + "Z";
}

// The console's output, noting whether its last line is still open; each line it ends lets the
// report files that share it write what they held back.
class WatchedConsole final : public ConsoleOut {
public:
    WatchedConsole(ConsoleOut& out, bool& mid_line, std::vector<ReportFile*> sharing)
        : out_(out), mid_line_(mid_line), sharing_(std::move(sharing)) {}

    ConsoleKind kind() const override { return out_.kind(); }
    IoStatus write(std::string_view bytes) override {
        // The console's bytes go out before any release, so that held report text lands after the
        // line end. An empty write leaves the flag as it was.
        IoStatus status = out_.write(bytes);
        if (!bytes.empty()) mid_line_ = bytes.back() != '\n';
        if (!mid_line_) {
            for (ReportFile* file : sharing_) file->release();
        }
        return status;
    }
    IoStatus flush() override { return out_.flush(); }
    IoResult<bool> set_foreground(Colour colour) override { return out_.set_foreground(colour); }
    IoStatus reset_colour() override { return out_.reset_colour(); }

private:
    ConsoleOut& out_;
    bool& mid_line_;
    std::vector<ReportFile*> sharing_;
};

// The program's file name without directory or last extension, or "test" when there is no usable
// first argument.
std::string suite_name() {
    const std::vector<RawArgument> arguments = process_arguments();
    if (arguments.empty() || arguments.front().text.empty()) return "test";
    const std::string stem = path_utf8(utf8_path(arguments.front().text).stem());
    return stem.empty() ? "test" : stem;
}

}  // namespace

FileReport file_report(const RunOptions& options, std::span<const TestEntry> registry) {
    const std::string program = suite_name();
    FileReport report{program, 0, host_name().value_or("localhost"), utc_timestamp(), program,
                      report_properties(options), options.shard};
    if (options.shard) {
        // The index counts from zero but the name from one: index 0 of 4 gives " shard 1 of 4"
        // with id 0.
        report.suite_name += " shard " + std::to_string(options.shard->index + 1) + " of " +
                             std::to_string(options.shard->total);
        report.id = options.shard->index;
    }
    // Each part of a run split by test (CTest) is a suite of its own: a merger keeps them apart.
    if (options.report_part) {
        report.suite_name += " " + *options.report_part;
        const auto entry = std::find_if(registry.begin(), registry.end(),
                                        [&](const TestEntry& test) { return test.name == *options.report_part; });
        // The part's position in the registry replaces a shard's id, while the name keeps both
        // texts. An unknown name gets registry.size(), which is no entry's position.
        report.id = entry == registry.end() ? registry.size() : static_cast<std::uint64_t>(entry - registry.begin());
    }
    return report;
}

IoResult<std::unique_ptr<ReportFile>> ReportFile::open(const std::string& path) {
    // A directory there would only refuse the rename at the end, after the whole run.
    if (is_directory(path)) return IoError::kind_only(ErrorKind::IsADirectory);
    IoResult<ReplacedFile> file = ReplacedFile::open(path);
    if (!file) return file.error();
    return std::unique_ptr<ReportFile>(new ReportFile(path, std::move(*file)));
}

// Bytes held back count as written for the caller. If writing them fails later, the error is kept
// and returned by the next write or by commit().
IoStatus ReportFile::write(std::string_view bytes) {
    if (failed_) return *failed_;
    if (console_mid_line_ != nullptr && *console_mid_line_) {
        held_ += bytes;
        return {};
    }
    return file_.write(bytes);
}

void ReportFile::release() noexcept {
    if (held_.empty() || failed_) return;
    // This runs inside the console's write, which has no way to return a report's error, so the
    // error is stored.
    if (IoStatus written = file_.write(held_); !written) failed_ = written.error();
    held_.clear();
}

IoStatus ReportFile::commit() {
    // A console line the run left open (an interrupted test's) ends here, before what waited.
    if (!held_.empty() && console_mid_line_ != nullptr && *console_mid_line_) held_.insert(0, 1, '\n');
    release();
    // release() returns nothing, so a failure to write the held bytes shows only here; a report
    // lacking them must not be committed.
    if (failed_) return *failed_;
    return file_.commit();
}

// Removes whatever stands under the report's name, except for a target written in place. A failed
// removal is ignored.
void ReportFile::discard() noexcept {
    if (!file_.in_place()) (void)remove_file(file_.target());
}

ReportFiles::ReportFiles(const RunOptions& options, const ReportSettings& console_settings,
                         std::span<const TestEntry> registry) {
    const auto add = [&](const std::optional<std::string>& path, OutputFormat format, std::string_view what) {
        if (!path) return;
        IoResult<std::unique_ptr<ReportFile>> file = ReportFile::open(*path);
        if (!file) {
            // The run ends here: a report opened already must not leave an earlier run's in place.
            for (Entry& opened : entries_) opened.file->discard();
            raise_failure("cannot write the " + std::string(what) + " report file `" + utf8_lossy(*path) +
                          "`: " + file.error().display());
        }
        ReportSettings settings = console_settings;
        settings.format = format;
        settings.colour = false;
        settings.file = file_report(options, registry);
        // The file keeps the address of this object's flag, so the object has to stay where it is
        // from here on.
        if (is_standard_output(*path)) (*file)->follow_console(&console_mid_line_);
        Entry entry{std::move(*file), nullptr, what};
        // The writer refers to the file it is given. Moving the entry into the vector is harmless
        // to it, because the file lives behind a pointer and keeps its address.
        entry.writer = report_format(format).make_writer(*entry.file, settings);
        entries_.push_back(std::move(entry));
    };
    add(options.junit_file, OutputFormat::Junit, "JUnit");
    add(options.json_file, OutputFormat::Json, "JSON");
}

ReportFiles::~ReportFiles() {
    // A run that ended before its report did (a log file that failed, say) leaves no earlier
    // run's report under the names to be taken for its own.
    if (finished_) return;
    for (Entry& entry : entries_) entry.file->discard();
}

// Without a report on standard output the console comes back unwrapped. Otherwise console text
// must go through the returned object: bytes written straight to `out` would leave the flag out of
// date and release nothing.
ConsoleOut& ReportFiles::console_out(ConsoleOut& out) {
    std::vector<ReportFile*> sharing;
    for (Entry& entry : entries_) {
        if (is_standard_output(entry.file->path())) sharing.push_back(entry.file.get());
    }
    if (sharing.empty()) return out;
    watched_console_ = std::make_unique<WatchedConsole>(out, console_mid_line_, std::move(sharing));
    return *watched_console_;
}

ReportWriter& ReportFiles::writer(ReportWriter& console) {
    if (entries_.empty()) return console;
    // The console goes in first and the files follow in the order of entries_, because finish()
    // relies on these positions. A second call would append them all again.
    outputs_.push_back({&console, std::nullopt});
    for (Entry& entry : entries_) outputs_.push_back({entry.writer.get(), std::nullopt});
    tee_ = std::make_unique<TeeReport>(outputs_);
    return *tee_;
}

IoResult<bool> ReportFiles::finish(IoResult<bool> console) {
    // Set before anything else, so that the destructor leaves the committed files in place.
    finished_ = true;
    // TeeReport's end_run returns a verdict even if the console's writer failed, so the stored
    // error takes its place here.
    if (!outputs_.empty() && outputs_.front().failed) console = *outputs_.front().failed;
    bool files_whole = true;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        // Position 0 is the console's, so file i is at i + 1. With no outputs, writer() was not
        // called with files to serve, and no writer error can exist.
        std::optional<IoError> failed = outputs_.empty() ? std::nullopt : outputs_[i + 1].failed;
        // A file whose writer failed is incomplete: it skips the commit and is discarded below.
        if (!failed) {
            if (IoStatus committed = entry.file->commit(); !committed) failed = committed.error();
        }
        if (!failed) continue;
        files_whole = false;
        entry.file->discard();
        (void)write_stderr("error: cannot write the " + std::string(entry.what) + " report file `" +
                           utf8_lossy(entry.file->path()) + "`: " + failed->display() + "\n");
    }
    // A console error is returned as it is. Otherwise a report that could not be written turns
    // even a passed run into false.
    if (!console || files_whole) return console;
    return false;
}

}  // namespace runner
