#include "report/junit_report.hpp"

#include <algorithm>
#include <optional>

#include "report/report_time.hpp"
#include "text.hpp"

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
    std::string element = "<" + std::string(tag);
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

constexpr std::string_view assertion_opening = "assertion `";
constexpr std::string_view assertion_end = "` failed: ";

// The reason a failure gives in its first line, without the assertion's own wording before it
// ("exit code mismatch for setup", not "assertion `left == right` failed: exit code ...").
std::string first_line(std::string_view message) {
    std::string_view line = message.substr(0, message.find('\n'));
    if (line.starts_with(assertion_opening)) {
        const auto end = line.find(assertion_end);
        if (end != std::string_view::npos && end + assertion_end.size() < line.size()) {
            line.remove_prefix(end + assertion_end.size());
        }
    }
    return std::string(line);
}

// The bytes of a "[104, 105]" list as a byte check shows them, with what follows the list (a
// note of bytes left out); none when `text` is not such a list.
std::optional<std::string> listed_bytes(std::string_view text) {
    if (!text.starts_with('[')) return std::nullopt;
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string bytes;
    unsigned value = 0;
    bool digits = false;
    for (const char c : text.substr(1, close - 1)) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 255) return std::nullopt;
            digits = true;
        } else if (c == ',' && digits) {
            bytes += static_cast<char>(value);
            value = 0;
            digits = false;
        } else if (c != ' ') {
            return std::nullopt;
        }
    }
    if (digits) bytes += static_cast<char>(value);
    return bytes + std::string(text.substr(close + 1));
}

// A byte comparison's two sides as text, so that a dashboard shows an output mismatch as
// output rather than as numbers: each "left: [...]" and "right: [...]" line decoded.
std::string decoded_sides(std::string_view message) {
    std::string sides;
    std::size_t start = 0;
    while (start < message.size()) {
        const std::size_t end = std::min(message.find('\n', start), message.size());
        const std::string_view line = trimmed(message.substr(start, end - start));
        for (const std::string_view side : {std::string_view{"left"}, std::string_view{"right"}}) {
            const std::string label = std::string(side) + ": ";
            if (!line.starts_with(label)) continue;
            if (const std::optional<std::string> bytes = listed_bytes(line.substr(label.size()))) {
                sides += "\n\n" + std::string(side) + " as text:\n" + utf8_lossy(*bytes);
            }
        }
        start = end + 1;
    }
    return sides;
}

// A failure element with its reason as message and its whole text (and, for a byte
// comparison, both sides decoded) as content.
std::string file_failure(std::string_view tag, std::string_view type, std::string_view message) {
    std::string element = "<" + std::string(tag) + " message=\"" + xml_attribute(first_line(message)) +
                          "\" type=\"" + std::string(type) + "\"";
    if (message.empty()) return element + "/>";
    return element + ">" + xml_attribute(std::string(message) + decoded_sides(message)) + "</" + std::string(tag) + ">";
}

std::string try_message(const TestVerdict& result, const std::string& message) {
    if (result.kind == TestVerdict::Kind::OverTime) return "time limit exceeded";
    if (result.kind == TestVerdict::Kind::FailedWithNote) return result.note;
    return message;
}

std::string file_out(const std::string& output) {
    return output.empty() ? std::string() : "<system-out>" + cdata_text(output) + "</system-out>";
}

// The failure element of the try the verdict rests on, without its output.
std::string file_failure_of(const TestVerdict& result, const std::string& message) {
    const bool timeout = result.kind == TestVerdict::Kind::OverTime;
    return file_failure("failure", timeout ? "timeout" : "assert", try_message(result, message));
}

// A try the verdict does not rest on (flakyFailure, rerunFailure), in the form that readers of
// retried runs know: its reason as message, its text in stackTrace and its output inside.
std::string file_extra_try(std::string_view tag, const TestVerdict& result, const std::string& message,
                           const std::string& output) {
    const bool timeout = result.kind == TestVerdict::Kind::OverTime;
    const std::string text = try_message(result, message);
    std::string content;
    if (!text.empty()) content += "<stackTrace>" + xml_attribute(text + decoded_sides(text)) + "</stackTrace>";
    if (!timeout) content += file_out(output);
    std::string element = "<" + std::string(tag) + " message=\"" + xml_attribute(first_line(text)) + "\" type=\"" +
                          (timeout ? "timeout" : "assert") + "\"";
    if (content.empty()) return element + "/>";
    return element + ">" + content + "</" + std::string(tag) + ">";
}

// Schema order: skipped, failures, then output.
std::string file_testcase_content(const FinishedTest& test, bool show_output) {
    const bool timeout = test.result.kind == TestVerdict::Kind::OverTime;
    switch (test.result.kind) {
        case TestVerdict::Kind::Ignored:
            return "<skipped message=\"" + xml_attribute(test.entry.ignore_message.value_or("ignored")) + "\"/>";
        case TestVerdict::Kind::Passed: {
            std::string content;
            for (const FailedTry& tried : test.failed_tries) {
                content += file_extra_try("flakyFailure", tried.result, tried.message, tried.output);
            }
            return content + (show_output ? file_out(test.output) : "");
        }
        case TestVerdict::Kind::Failed:
        case TestVerdict::Kind::FailedWithNote:
        case TestVerdict::Kind::OverTime: break;
    }
    if (test.failed_tries.empty()) return file_failure_of(test.result, test.message) + (timeout ? "" : file_out(test.output));
    const FailedTry& first = test.failed_tries.front();
    std::string content = file_failure_of(first.result, first.message);
    for (std::size_t i = 1; i < test.failed_tries.size(); ++i) {
        const FailedTry& tried = test.failed_tries[i];
        content += file_extra_try("rerunFailure", tried.result, tried.message, tried.output);
    }
    content += file_extra_try("rerunFailure", test.result, test.message, test.output);
    return content + (first.result.kind == TestVerdict::Kind::OverTime ? "" : file_out(first.output));
}

std::string skipped_testcase(const TestEntry& entry, std::string_view reason) {
    const auto [class_name, name] = class_and_name(entry);
    return "<testcase classname=\"" + xml_attribute(class_name) + "\" name=\"" + xml_attribute(name) +
           "\" time=\"0\"><skipped message=\"" + xml_attribute(reason) + "\"/></testcase>";
}

}  // namespace

std::string JunitReport::file_document(const RunTally& tally, std::span<const TestEntry> not_started) const {
    const std::string time = plain_seconds(tally.suite_time.value_or(std::chrono::nanoseconds{0}));
    const std::string failures = std::to_string(tally.failed);
    const std::string tests = std::to_string(tally.total);
    std::string document = "<testsuites tests=\"" + tests + "\" failures=\"" + failures + "\" errors=\"0\" time=\"" +
                           time + "\">";
    document += "<testsuite name=\"" + xml_attribute(file_->suite_name) + "\" package=\"" +
                xml_attribute(file_->suite_name) + "\" id=\"" + std::to_string(file_->id) +
                "\" errors=\"0\" failures=\"" + failures + "\" tests=\"" + tests + "\" skipped=\"" +
                std::to_string(tally.ignored + not_started.size() + not_run_.size()) + "\" time=\"" + time +
                "\" timestamp=\"" + xml_attribute(file_->timestamp) + "\" hostname=\"" +
                xml_attribute(file_->hostname) + "\">";
    for (const FinishedTest& test : finished_) {
        const std::string content = file_testcase_content(test, show_output_);
        document += testcase_opening(test.entry, test.duration) + (content.empty() ? "/>" : ">" + content + "</testcase>");
    }
    for (const TestEntry& entry : not_started) document += skipped_testcase(entry, not_started_note);
    for (const TestEntry& entry : not_run_) document += skipped_testcase(entry, not_run_reason_);
    return document + "<system-out/><system-err/></testsuite></testsuites>\n";
}

}  // namespace runner
