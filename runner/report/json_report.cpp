/*
 * Turns the events of a listing or a test run into JSON objects, one per line, each joined from
 * `member` pieces and sent through `write_line`. Whether `file_` is set selects between two forms
 * of a finished test: the short one of standard output's stream and the fuller one of a report
 * file. Two counters, `not_run_` and `flaky_`, grow while lines are written and are read by
 * `end_run`, so the suite's closing line must come after all the tests' lines. A failed write ends
 * the method at once and its status goes back to the caller.
 */
#include "runner/report/json_report.hpp"

#include "base/text.hpp"
#include "runner/report/failure_text.hpp"
#include "runner/report/report_time.hpp"

namespace runner {
namespace {

// Every string value is decoded first, so the document stays valid UTF-8 whatever a test's
// output or a failure message held.
// Built by appending: GCC 12 takes `"\"" + text` for a copy past any object's size and warns.
std::string in_quotes(std::string_view escaped) { return std::string{"\""}.append(escaped).append("\""); }

std::string quote(std::string_view text) { return in_quotes(json_escape(utf8_lossy(text))); }

// Neither part is escaped here: `value` must already be JSON, such as the result of `quote` or
// `count`, or a literal with its own quotes. `member("try", "2")` gives `"try": 2`, a number.
std::string member(std::string_view key, std::string_view value) {
    return std::string{"\""}.append(key).append("\": ").append(value);
}

std::string count(std::size_t value) { return std::to_string(value); }

// A report file's string value: its text escaped as every text of the file is.
std::string file_quote(std::string_view text) { return in_quotes(json_escape(report_text(text))); }

// A failure's reason and whole text, as a report file's members.
std::string failure_members(const std::string& reason, const std::string& message) {
    // An empty message leaves out both members, even when a reason was given. Otherwise the result
    // starts with a comma, so it can only follow other members.
    if (message.empty()) return {};
    // Both texts have already passed through `report_text`, so only the JSON escaping is left to
    // do. With an empty reason and the message "assertion `a == b` failed: bad size", `message` is
    // "bad size" and `text` keeps the whole line.
    return ", " + member("message", "\"" + json_escape(failure_reason(reason, message)) + "\"") + ", " +
           member("text", "\"" + json_escape(failure_details(reason, message)) + "\"");
}

// The verdict decides which text stands for the failure: a time-out has a fixed one and a note
// replaces the message, so `message` counts only for the other kinds.
std::string failure_text_of(const TestVerdict& result, const std::string& message) {
    if (result.kind == TestVerdict::Kind::OverTime) return "time limit exceeded";
    if (result.kind == TestVerdict::Kind::FailedWithNote) return result.note;
    return message;
}

}  // namespace

// Adds the braces and the line break, so `members` must come without a comma at either end. The
// flush lets a reader follow the run event by event.
IoStatus JsonReport::write_line(const std::string& members) {
    if (auto status = out_.write("{ " + members + " }\n"); !status) return status;
    return out_.flush();
}

IoStatus JsonReport::begin_listing() {
    return write_line(member("type", "\"suite\"") + ", " + member("event", "\"discovery\""));
}

// All members are present for each entry: one without an ignore message gets an empty string, so
// here a reader cannot tell a missing message from an empty one.
IoStatus JsonReport::list_entry(const TestEntry& entry, std::string_view kind_text) {
    return write_line(member("type", quote(kind_text)) + ", " + member("event", "\"discovered\"") + ", " +
                      member("name", quote(entry.name)) + ", " + member("ignore", entry.ignore ? "true" : "false") +
                      ", " + member("ignore_message", quote(entry.ignore_message.value_or(""))) + ", " +
                      member("source_path", quote(entry.source_path)) + ", " +
                      member("start_line", count(entry.start_line)) + ", " +
                      member("start_col", count(entry.start_col)) + ", " + member("end_line", count(entry.end_line)) +
                      ", " + member("end_col", count(entry.end_col)));
}

// The format counts benchmarks; a registry row cannot declare one, so there are none.
IoStatus JsonReport::end_listing(const ListingTally& tally) {
    return write_line(member("type", "\"suite\"") + ", " + member("event", "\"completed\"") + ", " +
                      member("tests", count(tally.tests)) + ", " + member("benchmarks", "0") + ", " +
                      member("total", count(tally.tests)) + ", " +
                      member("ignored", count(tally.ignored)));
}

IoStatus JsonReport::begin_run(std::size_t test_count, std::optional<std::uint64_t> seed) {
    std::string members = member("type", "\"suite\"") + ", " + member("event", "\"started\"") + ", " +
                          member("test_count", count(test_count));
    // Left out for an unshuffled run rather than written as null.
    if (seed) members += ", " + member("shuffle_seed", std::to_string(*seed));
    return write_line(members);
}

IoStatus JsonReport::test_started(const TestEntry& entry) {
    return write_line(member("type", "\"test\"") + ", " + member("event", "\"started\"") + ", " +
                      member("name", quote(entry.name)));
}

// The event "timeout" only says that the test is still running after a long time. A test that ran
// over its limit is reported as "failed" with a reason when it finishes.
IoStatus JsonReport::test_running_long(const TestEntry& entry) {
    return write_line(member("type", "\"test\"") + ", " + member("event", "\"timeout\"") + ", " +
                      member("name", quote(entry.name)));
}

IoStatus JsonReport::file_test_finished(const FinishedTest& test) {
    using Verdict = TestVerdict::Kind;
    // Shared by the retry lines and the result line; it ends in a comma because an event member
    // follows in both.
    const std::string start = member("type", "\"test\"") + ", " + member("name", file_quote(test.entry.name)) + ", ";
    for (std::size_t i = 0; i < test.failed_tries.size(); ++i) {
        const FailedTry& tried = test.failed_tries[i];
        // Tries are numbered from 1, so the first failed try, at index 0, is written as try 1.
        std::string members = start + member("event", "\"retry\"") + ", " + member("try", count(i + 1));
        if (tried.exec_time) members += ", " + member("exec_time", plain_seconds(*tried.exec_time));
        members += failure_members(tried.reason, failure_text_of(tried.result, tried.message));
        if (!tried.output.empty()) members += ", " + member("stdout", file_quote(tried.output));
        if (auto status = write_line(members); !status) return status;
    }
    // The default covers the three failing verdicts; only a passed or an ignored test changes it.
    std::string_view event = "failed";
    std::string extra;
    switch (test.result.kind) {
        case Verdict::Passed: event = "ok"; break;
        case Verdict::Failed:
        case Verdict::FailedWithNote: extra = failure_members(test.reason, failure_text_of(test.result, test.message)); break;
        // Writes its members directly, without the `text` member that `failure_members` would add.
        case Verdict::OverTime:
            extra = ", " + member("reason", "\"time limit exceeded\"") + ", " + member("message", "\"time limit exceeded\"");
            break;
        case Verdict::Ignored:
            event = "ignored";
            if (test.entry.ignore_message) extra = ", " + member("message", file_quote(*test.entry.ignore_message));
            break;
    }
    std::string members = start + member("event", "\"" + std::string(event) + "\"") + ", " +
                          member("exec_time", plain_seconds(test.duration));
    // The setting matters only for passing tests; any other verdict carries its output whenever
    // there is some.
    const bool show_output = show_output_ || test.result.kind != Verdict::Passed;
    if (show_output && !test.output.empty()) members += ", " + member("stdout", file_quote(test.output));
    // A test that needed no second try gets neither member, so their absence means a single try.
    if (!test.failed_tries.empty()) {
        extra += ", " + member("tries", count(test.tries()));
        if (test.flaky()) {
            extra += ", " + member("flaky", "true");
            // Counted while the line is built, for the suite line's total in `end_run`.
            ++flaky_;
        }
    }
    // `extra` is kept apart so that the verdict's own members come after the time and the output.
    return write_line(members + extra);
}

IoStatus JsonReport::test_finished(const FinishedTest& test) {
    using Verdict = TestVerdict::Kind;
    // The file form replaces everything below, including the retry lines, so a change to one form
    // does not reach the other.
    if (file_) return file_test_finished(test);
    // Each failed try of a test tried again, before its result.
    for (std::size_t i = 0; i < test.failed_tries.size(); ++i) {
        const FailedTry& tried = test.failed_tries[i];
        std::string members = member("type", "\"test\"") + ", " + member("name", quote(test.entry.name)) + ", " +
                              member("event", "\"retry\"") + ", " + member("try", count(i + 1));
        if (tried.exec_time) members += ", " + member("exec_time", plain_seconds(*tried.exec_time));
        if (!tried.message.empty()) members += ", " + member("message", quote(tried.message));
        if (!tried.output.empty()) members += ", " + member("stdout", quote(tried.output));
        if (auto status = write_line(members); !status) return status;
    }
    std::string_view event = "failed";
    std::string extra;
    switch (test.result.kind) {
        case Verdict::Passed: event = "ok"; break;
        // A plain failure adds no message of its own in this stream; the line shows just the event
        // and the captured output.
        case Verdict::Failed: break;
        case Verdict::FailedWithNote: extra = ", " + member("message", quote(test.result.note)); break;
        case Verdict::OverTime: extra = ", " + member("reason", "\"time limit exceeded\""); break;
        case Verdict::Ignored:
            event = "ignored";
            if (test.entry.ignore_message) extra = ", " + member("message", quote(*test.entry.ignore_message));
            break;
    }
    std::string members = member("type", "\"test\"") + ", " + member("name", quote(test.entry.name)) + ", " +
                          member("event", "\"" + std::string(event) + "\"");
    // Unlike the file form, which always writes `duration`, this one has a time only when one was
    // measured.
    if (test.exec_time) members += ", " + member("exec_time", plain_seconds(*test.exec_time));
    const bool show_output = show_output_ || test.result.kind != Verdict::Passed;
    if (show_output && !test.output.empty()) members += ", " + member("stdout", quote(test.output));
    if (!test.failed_tries.empty()) {
        extra += ", " + member("tries", count(test.tries()));
        if (test.flaky()) extra += ", " + member("flaky", "true");
    }
    return write_line(members + extra);
}

// Serves both the tests reported as not run and those an interruption kept from starting, so
// `not_run_` adds them up: 2 of the first and 3 of the second make 5 in the suite line.
IoStatus JsonReport::not_run_lines(std::span<const TestEntry> tests, std::string_view reason) {
    for (const TestEntry& entry : tests) {
        ++not_run_;
        if (auto status = write_line(member("type", "\"test\"") + ", " + member("name", quote(entry.name)) + ", " +
                                     member("event", "\"not_run\"") + ", " + member("reason", quote(reason)));
            !status) {
            return status;
        }
    }
    return {};
}

IoStatus JsonReport::tests_not_run(const event::NotRun& not_run) {
    if (!file_) return {};
    return not_run_lines(not_run.tests, not_run.reason);
}

// The result holds two separate answers: an error when the line could not be written, else whether
// the run had no failed test.
IoResult<bool> JsonReport::end_run(const RunTally& tally) {
    std::string members = member("type", "\"suite\"") + ", " +
                          member("event", tally.failed == 0 ? "\"ok\"" : "\"failed\"") + ", " +
                          member("passed", count(tally.passed)) + ", " + member("failed", count(tally.failed)) +
                          ", " + member("ignored", count(tally.ignored)) + ", " +
                          member("measured", count(tally.measured)) + ", " +
                          member("filtered_out", count(tally.filtered_out));
    if (tally.suite_time) members += ", " + member("exec_time", plain_seconds(*tally.suite_time));
    // The counter grows only for a report file, so this member does not appear in standard
    // output's stream.
    if (not_run_ > 0) members += ", " + member("not_run", count(not_run_));
    if (file_) {
        // Written even when 0, unlike the count of tests not run.
        members += ", " + member("flaky", count(flaky_));
        if (file_->shard) {
            members += ", " + member("shard", count(file_->shard->index)) + ", " +
                       member("shards", count(file_->shard->total));
        }
    }
    if (auto status = write_line(members); !status) return status.error();
    return tally.failed == 0;
}

// The order matters: the stopped tests go through `test_finished`, which may raise `flaky_`, and
// the unstarted ones raise `not_run_`, before `end_run` writes both totals.
IoStatus JsonReport::end_interrupted_run(const RunTally& tally, const event::Interrupted& interrupted) {
    for (const FinishedTest& test : interrupted.stopped) {
        if (auto status = test_finished(test); !status) return status;
    }
    if (file_) {
        if (auto status = not_run_lines(interrupted.not_started, not_started_note); !status) return status;
    }
    // Only a write error is passed on; the verdict inside `ended` is dropped, so a run with
    // failures still returns success here.
    if (auto ended = end_run(tally); !ended) return ended.error();
    return {};
}

}  // namespace runner
