#include "report/junit_report.hpp"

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

IoStatus JunitReport::end_interrupted_run(const RunTally& tally, const event::Interrupted& interrupted) {
    finished_.insert(finished_.end(), interrupted.stopped.begin(), interrupted.stopped.end());
    return write_document(tally, interrupted.not_started);
}

namespace {

std::string testcase_opening(const TestEntry& entry, std::optional<std::chrono::nanoseconds> time) {
    const auto [class_name, name] = class_and_name(entry);
    return "<testcase classname=\"" + xml_attribute(class_name) + "\" name=\"" + xml_attribute(name) +
           "\" time=\"" + plain_seconds(time.value_or(std::chrono::nanoseconds{0})) + "\"";
}

}  // namespace

IoStatus JunitReport::write_document(const RunTally& tally, std::span<const TestEntry> not_started) {
    using Verdict = TestVerdict::Kind;
    std::string document = "<testsuites>";
    document += "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
                std::to_string(tally.failed) + "\" tests=\"" + std::to_string(tally.total) + "\" skipped=\"" +
                std::to_string(tally.ignored + not_started.size()) + "\" >";
    for (const FinishedTest& test : finished_) {
        if (test.result.kind == Verdict::Ignored) continue;
        const std::string opening = testcase_opening(test.entry, test.exec_time);
        const std::string system_out =
            test.output.empty() ? "" : "<system-out>" + cdata_text(test.output) + "</system-out>";
        switch (test.result.kind) {
            case Verdict::Passed:
                document += opening;
                document += show_output_ && !system_out.empty() ? ">" + system_out + "</testcase>" : "/>";
                break;
            case Verdict::Failed:
                document += opening + "><failure type=\"assert\"/>" + system_out + "</testcase>";
                break;
            case Verdict::FailedWithNote:
                document += opening + "><failure message=\"" + xml_attribute(test.result.note) +
                            "\" type=\"assert\"/>" + system_out + "</testcase>";
                break;
            case Verdict::OverTime:
                document += opening + "><failure type=\"timeout\"/></testcase>";
                break;
            case Verdict::Ignored: break;
        }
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

}  // namespace runner
