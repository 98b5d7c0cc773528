#include "runner/run_driver.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "platform/environment.hpp"
#include "runner/execution.hpp"
#include "runner/report/log_file.hpp"
#include "runner/report/report_files.hpp"
#include "runner/report/report_formats.hpp"
#include "runner/run_stop.hpp"
#include "runner/selection.hpp"
#include "runner/settings_table.hpp"

namespace runner {
namespace {

template <class... Handlers>
struct Overload : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overload(Handlers...) -> Overload<Handlers...>;

bool no_colour_asked() {
    const std::optional<std::string> value = runner_setting("NO_COLOR", env_var_os);
    return value && !value->empty();
}

std::chrono::nanoseconds steady_now() { return std::chrono::steady_clock::now().time_since_epoch(); }

IoResult<std::optional<LogFile>> open_log(const RunOptions& options) {
    if (!options.logfile) return std::optional<LogFile>{};
    auto created = LogFile::create(*options.logfile);
    if (!created) return created.error();
    return std::optional<LogFile>(std::move(created.value()));
}

// The output of a test that failed every try: each try's output under a line that names the
// try ("=== try 1 of 3 failed"); an earlier try's runner note ends its part.
std::string every_try_output(const FinishedTest& test) {
    const std::string of = " of " + std::to_string(test.tries());
    std::string text;
    std::size_t number = 0;
    for (const FailedTry& tried : test.failed_tries) {
        text += "=== try " + std::to_string(++number) + of + " failed\n" + tried.output;
        if (tried.result.kind == TestVerdict::Kind::FailedWithNote) text += "note: " + tried.result.note + "\n";
        if (!text.empty() && text.back() != '\n') text += '\n';
    }
    return text + "=== try " + std::to_string(number + 1) + of + " failed\n" + test.output;
}

// Counts a finished test into the tally; its output moves into the list its verdict names.
void record(RunTally& tally, FinishedTest&& test, bool show_output) {
    if (tally.flaky && test.flaky()) ++*tally.flaky;
    // A test that failed every try shows every try's output with its failure.
    if (test.result.is_failure() && !test.failed_tries.empty()) test.output = every_try_output(test);
    TestWithOutput kept{test.entry, std::move(test.output)};
    switch (test.result.kind) {
        case TestVerdict::Kind::Passed:
            ++tally.passed;
            // Read only by --show-output; a long passing run keeps no copy of every test.
            if (show_output) tally.successes.push_back(std::move(kept));
            break;
        case TestVerdict::Kind::Failed:
            ++tally.failed;
            tally.failures.push_back(std::move(kept));
            break;
        case TestVerdict::Kind::FailedWithNote:
            ++tally.failed;
            kept.output += "note: " + test.result.note;
            tally.failures.push_back(std::move(kept));
            break;
        case TestVerdict::Kind::Ignored:
            ++tally.ignored;
            tally.ignored_tests.push_back(std::move(kept));
            break;
        case TestVerdict::Kind::OverTime:
            ++tally.failed;
            tally.overtime_tests.push_back(std::move(kept));
            break;
    }
}

// How a run is reported: the options, with the colour and the thread count as decided.
ReportSettings run_settings(const RunOptions& options, bool colour, bool concurrent) {
    return {options.format, colour, concurrent, options.time_limits, options.show_output};
}

// A listing is never coloured nor timed, and takes its format's listing form.
ReportSettings listing_settings(const RunOptions& options) {
    ReportSettings settings;
    settings.format = report_format(options.format).listed_as;
    return settings;
}

std::unique_ptr<ReportWriter> make_report_writer(const ReportSettings& settings, ConsoleOut& out) {
    return report_format(settings.format).make_writer(out, settings);
}

}  // namespace

bool should_colour(const RunOptions& options, const std::function<bool()>& stdout_terminal) {
    switch (options.colour) {
        case ColourChoice::Always: return true;
        case ColourChoice::Never: return false;
        // NO_COLOR, set to anything, asks every program for plain text; an explicit choice still holds.
        case ColourChoice::Auto: return !options.no_capture && !no_colour_asked() && stdout_terminal();
    }
    return false;
}

IoResult<bool> run_with_report(const RunOptions& options, std::span<const TestEntry> registry) {
    const auto out = open_console_out();
    const EventSource events = [](const RunOptions& run, std::span<const TestEntry> entries,
                                  const std::function<IoStatus(RunEvent&&)>& on_event) {
        return execute_tests(run, entries, on_event);
    };
    return run_with_report(options, registry, *out, events, steady_now);
}

IoResult<bool> run_with_report(const RunOptions& options, std::span<const TestEntry> registry, ConsoleOut& out,
                               const EventSource& events, const RunClock& clock) {
    // Asked before anything is written, so an invalid thread count stops the run on a clean screen.
    const bool concurrent = options.test_threads.value_or(0) > 1 || (!options.test_threads && worker_count() > 1);
    const bool colour = should_colour(options, stdout_is_terminal);
    const ReportSettings settings = run_settings(options, colour, concurrent);
    // The report files first: a log that cannot be opened then ends the run with no earlier
    // run's report left under their names.
    ReportFiles files(options, settings, registry);
    const auto console_writer = make_report_writer(settings, files.console_out(out));
    auto log = open_log(options);
    if (!log) return log.error();
    ReportWriter* const writer = &files.writer(*console_writer);

    // An interruption waits for the report to be closed, and not longer than it must.
    const OpenReport open_report;
    RunTally tally;
    if (options.retries > 0) tally.flaky = 0;
    const std::chrono::nanoseconds started = clock();
    bool interrupted = false;

    const auto handle = Overload{
        [&](event::RemovedCount&& removed) -> IoStatus {
            tally.filtered_out = removed.count;
            return {};
        },
        [&](event::SelectedCount&& selected) -> IoStatus {
            tally.total = selected.count;
            return writer->begin_run(selected.count, selected.seed);
        },
        [&](event::Starting&& starting) { return writer->test_started(starting.entry); },
        [&](event::RunningLong&& running) { return writer->test_running_long(running.entry); },
        [&](event::Finished&& finished) -> IoStatus {
            if (*log) {
                if (auto status = (*log)->write_result(finished.test); !status) return status;
            }
            if (auto status = writer->test_finished(finished.test); !status) return status;
            record(tally, std::move(finished.test), options.show_output);
            return {};
        },
        [&](event::NotRun&& not_run) { return writer->tests_not_run(not_run); },
        [&](event::Interrupted&& last) -> IoStatus {
            interrupted = true;
            for (const FinishedTest& test : last.stopped) {
                if (*log) {
                    if (auto status = (*log)->write_result(test); !status) return status;
                }
                record(tally, FinishedTest{test}, false);
            }
            tally.suite_time = clock() - started;
            return writer->end_interrupted_run(tally, last);
        },
    };
    const std::function<IoStatus(RunEvent&&)> on_event = [&](RunEvent&& event) {
        return std::visit(handle, std::move(event));
    };
    if (auto status = events(options, registry, on_event); !status) return status.error();
    if (interrupted) {
        const CommittingReportFiles committing;
        return files.finish(false);
    }

    tally.suite_time = clock() - started;
    const IoResult<bool> console = writer->end_run(tally);
    const CommittingReportFiles committing;
    return files.finish(console);
}

IoStatus list_with_report(const RunOptions& options, std::span<const TestEntry> registry) {
    const auto out = open_console_out();
    return list_with_report(options, registry, *out);
}

IoStatus list_with_report(const RunOptions& options, std::span<const TestEntry> registry, ConsoleOut& out) {
    const auto writer = make_report_writer(listing_settings(options), out);
    auto log = open_log(options);
    if (!log) return log.error();

    if (auto status = writer->begin_listing(); !status) return status;
    ListingTally tally;
    constexpr std::string_view kind_text = "test";
    for (const TestEntry& entry : select_tests(options, registry)) {
        ++tally.tests;
        if (entry.ignore) ++tally.ignored;
        if (auto status = writer->list_entry(entry, kind_text); !status) return status;
        if (*log) {
            if (auto status = (*log)->write_listed(entry, kind_text); !status) return status;
        }
    }
    return writer->end_listing(tally);
}

}  // namespace runner
