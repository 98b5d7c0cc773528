/*
 * Prints a run as one console line per test, followed by the output sections and a summary. In a
 * serial run test_started writes the name part and test_finished completes that same line, so the
 * calls for one test must come in that order with no other test between them. In a concurrent run
 * the name waits for test_finished, which keeps the lines of overlapping tests whole. The first
 * write that fails ends the method and its error is returned.
 */
#include "runner/report/pretty_report.hpp"

#include <string>

#include "runner/report/report_time.hpp"

namespace runner {
namespace {

using Verdict = TestVerdict::Kind;

// The mode text shown beside a test that does not simply run and pass.
std::string_view mode_text(const TestEntry& entry) {
    // The order decides which text wins. An ignored test shows none, whatever else it declares,
    // and one that should panic reads "should panic" even if it is also build-only.
    if (entry.ignore) return {};
    if (entry.should_panic.mode != ShouldPanic::Mode::No) return "should panic";
    if (entry.expect_build_failure) return "compile fail";
    if (entry.build_only) return "compile";
    return {};
}

std::string counted(std::size_t count, std::string_view noun) {
    std::string text = std::to_string(count) + " " + std::string(noun);
    // Zero takes the plural too: "0 tests", "1 test", "2 tests".
    if (count != 1) text += 's';
    return text;
}

}  // namespace

PrettyReport::PrettyReport(ConsoleOut& out, const ReportSettings& settings)
    : pen_(out, settings.colour),
      concurrent_(settings.concurrent),
      time_limits_(settings.time_limits),
      show_output_(settings.show_output) {}

IoStatus PrettyReport::list_entry(const TestEntry& entry, std::string_view kind_text) {
    return write_listing_line(pen_, entry, kind_text);
}

IoStatus PrettyReport::end_listing(const ListingTally& tally) {
    // The blank line separates the total from the entries above it, so an empty listing goes
    // without.
    if (tally.tests != 0) {
        if (auto status = pen_.write("\n"); !status) return status;
    }
    // The line counts benchmarks too; a registry row cannot declare one, so there are none.
    return pen_.write(counted(tally.tests, "test") + ", " + counted(0, "benchmark") + "\n");
}

IoStatus PrettyReport::begin_run(std::size_t test_count, std::optional<std::uint64_t> seed) {
    return write_run_header(pen_, test_count, seed);
}

IoStatus PrettyReport::test_started(const TestEntry& entry) {
    // A serial run shows which test is running; the result completes the line later.
    return concurrent_ ? IoStatus{} : write_name_part(entry);
}

IoStatus PrettyReport::test_running_long(const TestEntry& entry) { return write_running_long(pen_, entry); }

IoStatus PrettyReport::test_finished(const FinishedTest& test) {
    if (concurrent_) {
        if (auto status = write_name_part(test.entry); !status) return status;
    }
    if (auto status = write_result_word(test.result, test.entry); !status) return status;
    if (auto status = write_tries(test); !status) return status;
    if (auto status = write_time_suffix(test); !status) return status;
    return pen_.write("\n");
}

IoResult<bool> PrettyReport::end_run(const RunTally& tally) {
    // Output of passing tests is shown as printed, while the failure sections below have their
    // control characters escaped.
    if (show_output_) {
        if (auto status = write_section(pen_, "successes", tally.successes, SectionText::AsPrinted); !status) return status.error();
    }
    if (tally.failed > 0) {
        // Either list can be empty while the other is not, so each is checked before its heading
        // is written.
        if (!tally.failures.empty()) {
            if (auto status = write_section(pen_, "failures", tally.failures, SectionText::ControlsEscaped); !status) return status.error();
        }
        if (!tally.overtime_tests.empty()) {
            if (auto status = write_section(pen_, "failures (time limit exceeded)", tally.overtime_tests,
                                            SectionText::ControlsEscaped); !status)
                return status.error();
        }
    }
    if (auto status = write_summary(pen_, tally); !status) return status.error();
    // False means that tests failed; an error from this method means that the console could not be
    // written.
    return tally.failed == 0;
}

IoStatus PrettyReport::write_name_part(const TestEntry& entry) {
    const std::string_view mode = mode_text(entry);
    std::string part = "test " + std::string(entry.name);
    if (!mode.empty()) part += " - " + std::string(mode);
    part += " ... ";
    return pen_.write(part);
}

IoStatus PrettyReport::write_result_word(const TestVerdict& verdict, const TestEntry& entry) {
    switch (verdict.kind) {
        case Verdict::Passed: return pen_.write_coloured("ok", green);
        case Verdict::Failed:
        case Verdict::FailedWithNote: return pen_.write_coloured("FAILED", red);
        case Verdict::Ignored:
            if (!entry.ignore_message) return pen_.write_coloured("ignored", yellow);
            return pen_.write_coloured("ignored, " + std::string(*entry.ignore_message), yellow);
        case Verdict::OverTime: return pen_.write_coloured("FAILED (time limit exceeded)", red);
    }
    // Reached only by a kind without a case above; no word is written and the line goes on.
    return {};
}

IoStatus PrettyReport::write_tries(const FinishedTest& test) {
    // Without an earlier failed try there is nothing to add. Otherwise, with tries() at 3, a flaky
    // test reads "(flaky: passed on try 3)" in yellow, another "(failed 3 tries)" without colour.
    if (test.failed_tries.empty()) return {};
    const std::string tries = std::to_string(test.tries());
    if (test.flaky()) return pen_.write_coloured(" (flaky: passed on try " + tries + ")", yellow);
    return pen_.write(" (failed " + tries + " tries)");
}

IoStatus PrettyReport::write_time_suffix(const FinishedTest& test) {
    // A measured time is shown only when time limits are set, even though the limits merely choose
    // its colour.
    if (!time_limits_ || !test.exec_time) return {};
    const std::string suffix = " <" + fixed_seconds(*test.exec_time, 3) + "s>";
    // Without colour the bounds could not change the text, so they are not looked up.
    if (!pen_.colour_on()) return pen_.write(suffix);
    const TimeBounds bounds = time_limits_->bounds_for(test.entry.kind);
    // The critical bound is tested first, because a time beyond it is normally beyond the warning
    // bound as well and would turn yellow. Both bounds are inclusive: with 0.5 s and 1 s, a test
    // of exactly 1 s is red and one of exactly 0.5 s yellow.
    if (*test.exec_time >= bounds.critical) return pen_.write_coloured(suffix, red);
    if (*test.exec_time >= bounds.warn) return pen_.write_coloured(suffix, yellow);
    return pen_.write(suffix);
}

}  // namespace runner
