#include "runner/report/junit_report.hpp"

#include <algorithm>
#include <optional>

#include "base/text.hpp"
#include "runner/report/failure_text.hpp"
#include "runner/report/report_time.hpp"

namespace runner {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string replaced;
    replaced.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        replaced.append(text, start, at - start);
        replaced += to;
        start = at + from.size();
    }
    replaced.append(text, start);
    text = std::move(replaced);
}

// Decodes `bytes` and replaces each character that XML 1.0 does not allow anywhere in a
// document (C0 controls other than tab, line feed and carriage return; U+FFFE and U+FFFF)
// by U+FFFD, so a test that prints control bytes cannot break the document.
std::string xml_text(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const Utf8Char ch = decode_utf8(bytes);
        const bool control = ch.code < 0x20 && ch.code != '\t' && ch.code != '\n' && ch.code != '\r';
        if (!ch.valid || control || ch.code == 0xFFFE || ch.code == 0xFFFF) {
            append_utf8(text, replacement_character);
        } else {
            text.append(bytes.substr(0, ch.length));
        }
        bytes.remove_prefix(ch.length);
    }
    return text;
}

}  // namespace

std::string cdata_text(std::string_view output) {
    std::string text = xml_text(output);
    replace_all(text, "]]>", "]]]]><![CDATA[>");
    replace_all(text, "<?", "<]]><![CDATA[?");
    // One section per line, none for an empty line between two breaks. Dropping the empty
    // sections after joining would also drop a "<![CDATA[" the output itself holds before a
    // line break, and with it the end of the section that follows.
    std::string joined;
    joined.reserve(text.size() + 16);
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        if (end > start || start == 0) joined.append("<![CDATA[").append(text, start, end - start).append("]]>");
        joined += "&#xA;";
        start = end + 1;
    }
    return joined + "<![CDATA[" + text.substr(start) + "]]>";
}

std::string xml_attribute(std::string_view text) {
    std::string escaped;
    for (const char c : xml_text(text)) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            // References keep white space inside the value (a parser would normalise raw
            // breaks and tabs to spaces) and the document on one line.
            case '\n': escaped += "&#xA;"; break;
            case '\r': escaped += "&#xD;"; break;
            case '\t': escaped += "&#x9;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

ClassAndName class_and_name(const TestEntry& entry) {
    const std::string_view name = entry.name;
    switch (entry.kind) {
        case TestKind::Unit: {
            const auto last = name.rfind("::");
            if (last == std::string_view::npos) return {"unit", std::string(name)};
            return {std::string(name.substr(0, last)), std::string(name.substr(last + 2))};
        }
        case TestKind::Integration: return {"integration", std::string(name)};
        case TestKind::DocExample: {
            // Split at the first separator; a name without one keeps its whole text.
            const auto separator = name.find(" - ");
            if (separator == std::string_view::npos) return {"documentation", std::string(trimmed(name))};
            return {std::string(trimmed(name.substr(0, separator))), std::string(trimmed(name.substr(separator + 3)))};
        }
        case TestKind::Unknown: return {"unknown", std::string(name)};
    }
    return {"unknown", std::string(name)};
}

IoStatus JunitReport::begin_run(std::size_t, std::optional<std::uint64_t>) {
    if (auto status = out_.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"); !status) return status;
    return out_.flush();
}

IoStatus JunitReport::test_finished(const FinishedTest& test) {
    finished_.push_back(test);
    return {};
}

IoResult<bool> JunitReport::end_run(const RunTally& tally) {
    if (auto status = write_document(tally, {}); !status) return status.error();
    return tally.failed == 0;
}

IoStatus JunitReport::tests_not_run(const event::NotRun& not_run) {
    if (!file_) return {};
    not_run_.insert(not_run_.end(), not_run.tests.begin(), not_run.tests.end());
    not_run_reason_ = not_run.reason;
    return {};
}

IoStatus JunitReport::end_interrupted_run(const RunTally& tally, const event::Interrupted& interrupted) {
    finished_.insert(finished_.end(), interrupted.stopped.begin(), interrupted.stopped.end());
    return write_document(tally, interrupted.not_started);
}

namespace {

using Verdict = TestVerdict::Kind;

// One try as the document shows it: its verdict and what it printed.
struct TryView {
    const TestVerdict& result;
    const std::string& output;
};

std::string system_out(const std::string& output) {
    return output.empty() ? "" : "<system-out>" + cdata_text(output) + "</system-out>";
}

// The failure element of a failed try and the output shown with it.
std::string failure_part(const TryView& tried) {
    switch (tried.result.kind) {
        case Verdict::Failed: return "<failure type=\"assert\"/>" + system_out(tried.output);
        case Verdict::FailedWithNote:
            return "<failure message=\"" + xml_attribute(tried.result.note) + "\" type=\"assert\"/>" +
                   system_out(tried.output);
        case Verdict::OverTime: return "<failure type=\"timeout\"/>";
        case Verdict::Passed:
        case Verdict::Ignored: break;
    }
    return {};
}

// What follows a testcase's opening up to its end, for a test tried once.
std::string testcase_content(const TryView& tried, bool show_output) {
    if (tried.result.kind != Verdict::Passed) return ">" + failure_part(tried) + "</testcase>";
    const std::string out = system_out(tried.output);
    return show_output && !out.empty() ? ">" + out + "</testcase>" : "/>";
}

// A failed try that the test's verdict does not rest on, as the element `tag` (flakyFailure
// for a test that passed later, rerunFailure for a try after the first of a test that never
// passed), with its message and output.
std::string extra_try(std::string_view tag, const FailedTry& tried) {
    std::string element = std::string{"<"}.append(tag);
    if (!tried.message.empty()) element += " message=\"" + xml_attribute(tried.message) + "\"";
    element += tried.result.kind == Verdict::OverTime ? " type=\"timeout\"" : " type=\"assert\"";
    const std::string out = system_out(tried.output);
    if (out.empty()) return element + "/>";
    return element + ">" + out + "</" + std::string(tag) + ">";
}

// The content of a test tried more than once: a flaky test's failed tries, then its output as
// a passing test shows it; or, for a test that failed every try, the first try as a failure
// and each later one as a rerun failure.
std::string tried_testcase_content(const FinishedTest& test, bool show_output) {
    std::string content;
    if (test.flaky()) {
        for (const FailedTry& tried : test.failed_tries) content += extra_try("flakyFailure", tried);
        if (show_output) content += system_out(test.output);
        return content;
    }
    const FailedTry& first = test.failed_tries.front();
    content += failure_part({first.result, first.output});
    for (std::size_t i = 1; i < test.failed_tries.size(); ++i) content += extra_try("rerunFailure", test.failed_tries[i]);
    content += extra_try("rerunFailure", FailedTry{test.result, test.message, test.exec_time, test.output});
    return content;
}

std::string testcase_opening(const TestEntry& entry, std::optional<std::chrono::nanoseconds> time) {
    const auto [class_name, name] = class_and_name(entry);
    return "<testcase classname=\"" + xml_attribute(class_name) + "\" name=\"" + xml_attribute(name) +
           "\" time=\"" + plain_seconds(time.value_or(std::chrono::nanoseconds{0})) + "\"";
}

}  // namespace

IoStatus JunitReport::write_document(const RunTally& tally, std::span<const TestEntry> not_started) {
    if (file_) {
        const std::string document = file_document(tally, not_started);
        finished_.clear();
        if (auto status = out_.write(document); !status) return status;
        return out_.flush();
    }
    std::string document = "<testsuites>";
    document += "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
                std::to_string(tally.failed) + "\" tests=\"" + std::to_string(tally.total) + "\" skipped=\"" +
                std::to_string(tally.ignored + not_started.size()) + "\" >";
    for (const FinishedTest& test : finished_) {
        if (test.result.kind == Verdict::Ignored) continue;
        const std::string opening = testcase_opening(test.entry, test.exec_time);
        if (!test.failed_tries.empty()) {
            document += opening + ">" + tried_testcase_content(test, show_output_) + "</testcase>";
            continue;
        }
        document += opening + testcase_content({test.result, test.output}, show_output_);
    }
    for (const TestEntry& entry : not_started) {
        document += testcase_opening(entry, std::nullopt) + "><skipped message=\"" +
                    xml_attribute(not_started_note) + "\"/></testcase>";
    }
    document += "<system-out/><system-err/></testsuite></testsuites>\n";
    finished_.clear();
    if (auto status = out_.write(document); !status) return status;
    return out_.flush();
}

namespace {

// Report-file text as element content: markup escaped, line feeds and tabs as they are (only an
// attribute value needs them as references).
std::string element_text(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// The output as one CDATA section, cut only where it holds "]]>": a merger that indents the
// document then moves nothing inside it. Each kept file follows as an "[[ATTACHMENT|path]]" line,
// the form attachment-aware readers pick up.
std::string file_out(const std::string& output, const std::vector<std::string>& attachments = {}) {
    std::string text = report_text(output);
    for (const std::string& path : attachments) {
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += "[[ATTACHMENT|" + report_text(path) + "]]\n";
    }
    if (text.empty()) return {};
    replace_all(text, "]]>", "]]]]><![CDATA[>");
    return "<system-out><![CDATA[" + text + "]]></system-out>";
}

std::string try_message(const TestVerdict& result, const std::string& message) {
    if (result.kind == TestVerdict::Kind::OverTime) return "time limit exceeded";
    if (result.kind == TestVerdict::Kind::FailedWithNote) return result.note;
    return message;
}

// A failure element with its reason as message and its whole text as content.
std::string file_failure(std::string_view type, const std::string& reason, const std::string& message) {
    std::string element = "<failure message=\"" + xml_attribute(failure_reason(reason, message)) + "\" type=\"" +
                          std::string(type) + "\"";
    if (message.empty()) return element + "/>";
    return element + ">" + element_text(failure_details(reason, message)) + "</failure>";
}

// The failure element of the try the verdict rests on, without its output.
std::string file_failure_of(const TestVerdict& result, const std::string& message, const std::string& reason) {
    const bool timeout = result.kind == TestVerdict::Kind::OverTime;
    return file_failure(timeout ? "timeout" : "assert", reason, try_message(result, message));
}

// A try the verdict does not rest on (flakyFailure, rerunFailure), in the form that readers of
// retried runs know: its reason as message, its text in stackTrace and its output inside.
std::string file_extra_try(std::string_view tag, const TestVerdict& result, const std::string& message,
                           const std::string& reason, const std::string& output) {
    const bool timeout = result.kind == TestVerdict::Kind::OverTime;
    const std::string text = try_message(result, message);
    std::string content;
    if (!text.empty()) content += "<stackTrace>" + element_text(failure_details(reason, text)) + "</stackTrace>";
    if (!timeout) content += file_out(output);
    std::string element = std::string{"<"}.append(tag) + " message=\"" + xml_attribute(failure_reason(reason, text)) +
                          "\" type=\"" + (timeout ? "timeout" : "assert") + "\"";
    if (content.empty()) return element + "/>";
    return element + ">" + content + "</" + std::string(tag) + ">";
}

std::string skipped(std::string_view reason) { return "<skipped>" + element_text(report_text(reason)) + "</skipped>"; }

// Schema order: skipped, failures, then output.
std::string file_testcase_content(const FinishedTest& test, bool show_output) {
    const bool timeout = test.result.kind == TestVerdict::Kind::OverTime;
    switch (test.result.kind) {
        case TestVerdict::Kind::Ignored: return skipped(test.entry.ignore_message.value_or("ignored"));
        case TestVerdict::Kind::Passed: {
            std::string content;
            for (const FailedTry& tried : test.failed_tries) {
                content += file_extra_try("flakyFailure", tried.result, tried.message, tried.reason, tried.output);
            }
            return content + (show_output ? file_out(test.output) : "");
        }
        case TestVerdict::Kind::Failed:
        case TestVerdict::Kind::FailedWithNote:
        case TestVerdict::Kind::OverTime: break;
    }
    if (test.failed_tries.empty()) {
        return file_failure_of(test.result, test.message, test.reason) +
               (timeout ? file_out({}, test.attachments) : file_out(test.output, test.attachments));
    }
    const FailedTry& first = test.failed_tries.front();
    std::string content = file_failure_of(first.result, first.message, first.reason);
    for (std::size_t i = 1; i < test.failed_tries.size(); ++i) {
        const FailedTry& tried = test.failed_tries[i];
        content += file_extra_try("rerunFailure", tried.result, tried.message, tried.reason, tried.output);
    }
    content += file_extra_try("rerunFailure", test.result, test.message, test.reason, test.output);
    const bool first_timeout = first.result.kind == TestVerdict::Kind::OverTime;
    return content + file_out(first_timeout ? std::string() : first.output, test.attachments);
}

// Every test case reads the program's name as its class, in every shard and part, so that a
// reader that groups by class puts the run's tests together.
std::string file_testcase_opening(const FileReport& file, const TestEntry& entry, std::chrono::nanoseconds time) {
    return "<testcase classname=\"" + xml_attribute(file.program) + "\" name=\"" + xml_attribute(entry.name) +
           "\" time=\"" + plain_seconds(time) + "\"";
}

std::string properties(const FileReport& file) {
    if (file.properties.empty()) return {};
    std::string element = "<properties>";
    for (const ReportProperty& property : file.properties) {
        element += "<property name=\"" + xml_attribute(report_text(property.name)) + "\" value=\"" +
                   xml_attribute(report_text(property.value)) + "\"/>";
    }
    return element + "</properties>";
}

}  // namespace

std::string JunitReport::file_document(const RunTally& tally, std::span<const TestEntry> not_started) const {
    const std::string time = plain_seconds(tally.suite_time.value_or(std::chrono::nanoseconds{0}));
    const std::string failures = std::to_string(tally.failed);
    const std::string tests = std::to_string(tally.total);
    std::string document = "<testsuites tests=\"" + tests + "\" failures=\"" + failures + "\" errors=\"0\" time=\"" +
                           time + "\">";
    document += "<testsuite name=\"" + xml_attribute(file_->suite_name) + "\" package=\"" +
                xml_attribute(file_->program) + "\" id=\"" + std::to_string(file_->id) +
                "\" errors=\"0\" failures=\"" + failures + "\" tests=\"" + tests + "\" skipped=\"" +
                std::to_string(tally.ignored + not_started.size() + not_run_.size()) + "\" time=\"" + time +
                "\" timestamp=\"" + xml_attribute(file_->timestamp) + "\" hostname=\"" +
                xml_attribute(file_->hostname) + "\">";
    document += properties(*file_);
    for (const FinishedTest& test : finished_) {
        const std::string content = file_testcase_content(test, show_output_);
        document += file_testcase_opening(*file_, test.entry, test.duration) +
                    (content.empty() ? "/>" : ">" + content + "</testcase>");
    }
    for (const TestEntry& entry : not_started) {
        document += file_testcase_opening(*file_, entry, {}) + ">" + skipped(not_started_note) + "</testcase>";
    }
    for (const TestEntry& entry : not_run_) {
        document += file_testcase_opening(*file_, entry, {}) + ">" + skipped(not_run_reason_) + "</testcase>";
    }
    return document + "<system-out/><system-err/></testsuite></testsuites>\n";
}

}  // namespace runner
