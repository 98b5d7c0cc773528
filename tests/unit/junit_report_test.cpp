// The JUnit document: CDATA text, class and name, attribute escaping and whole documents.
#include "runner/report/junit_report.hpp"

#include <gtest/gtest.h>

#include "unit/report_test_support.hpp"
#include "unit/report_tool_check.hpp"

namespace {

using namespace report_test;
using runner::JunitReport;
using runner::RunTally;

// The head of the plain form only: the file form puts attributes on testsuites and can't use it.
const std::string opening = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites>";
// Both forms end like this. Its line feed is the only one in a plain document.
const std::string closing = "<system-out/><system-err/></testsuite></testsuites>\n";

TEST(CdataText, SplitsSectionsAroundMarkupAndLineBreaks) {
    struct Case { std::string_view output; std::string_view text; };
    // A section is closed before each run of line feeds and reopened after it, even if nothing
    // follows, so output ending in a line feed ends in an empty section. A section's end marker
    // can't occur inside CDATA, so it is cut between its second square bracket and the angle
    // bracket. An opening angle bracket before a question mark is cut off as well. A carriage
    // return stays as it is.
    const Case cases[] = {
        {"", "<![CDATA[]]>"},
        {"a\nb\n", "<![CDATA[a]]>&#xA;<![CDATA[b]]>&#xA;<![CDATA[]]>"},
        {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
        {"\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
        {"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
        {"<?xml", "<![CDATA[<]]><![CDATA[?xml]]>"},
        {"cr\r\n", "<![CDATA[cr\r]]>&#xA;<![CDATA[]]>"},
        {"bad \xFF", "<![CDATA[bad \xEF\xBF\xBD]]>"},
        // Characters XML forbids anywhere, such as a terminal's escape byte, become U+FFFD.
        {"\x1B[31mred\x1B[0m", "<![CDATA[\xEF\xBF\xBD[31mred\xEF\xBF\xBD[0m]]>"},
        {"tab\tkept \xEF\xBF\xBE", "<![CDATA[tab\tkept \xEF\xBF\xBD]]>"},
        // A section opener right before a line break keeps every character: removing empty
        // sections after the fact once swallowed the opener and merged the next line into it.
        {"<![CDATA[\nb", "<![CDATA[<![CDATA[]]>&#xA;<![CDATA[b]]>"},
        {"x<![CDATA[\n\n", "<![CDATA[x<![CDATA[]]>&#xA;&#xA;<![CDATA[]]>"},
        {"\n\n", "<![CDATA[]]>&#xA;&#xA;<![CDATA[]]>"},
    };
    for (const Case& c : cases) EXPECT_EQ(runner::cdata_text(c.output), c.text) << c.output;
}

TEST(XmlAttribute, EscapesMarkupAndKeepsOneLine) {
    // An XML parser turns raw line breaks and tabs in an attribute into spaces, so they are
    // written as character references, which survive reading.
    EXPECT_EQ(runner::xml_attribute("a \"q\" <b> & c\nd\r\te"),
              "a &quot;q&quot; &lt;b&gt; &amp; c&#xA;d&#xD;&#x9;e");
    EXPECT_EQ(runner::xml_attribute("nul\x01 \xFF"), "nul\xEF\xBF\xBD \xEF\xBF\xBD");
}

TEST(ClassAndName, DerivedFromTheKind) {
    using runner::TestKind;
    struct Case { std::string_view name; TestKind kind; std::string_view class_name; std::string_view test_name; };
    // A unit test is split at its last double colon, so a::b::c gives class a::b and name c;
    // without one, the class is unit. A doc example is split at the dash between spaces, and both
    // sides are trimmed. Integration and unknown kinds keep the full name under a fixed class.
    const Case cases[] = {
        {"golden_setup", TestKind::Integration, "integration", "golden_setup"},
        {"a::b::c", TestKind::Integration, "integration", "a::b::c"},
        {"a::b::c", TestKind::Unit, "a::b", "c"},
        {"plain", TestKind::Unit, "unit", "plain"},
        {"docs/guide.md - parse (line 12)", TestKind::DocExample, "docs/guide.md", "parse (line 12)"},
        {" spaced  -  out ", TestKind::DocExample, "spaced", "out"},
        {"x::y", TestKind::Unknown, "unknown", "x::y"},
    };
    for (const Case& c : cases) {
        const auto derived = runner::class_and_name(entry(c.name, c.kind));
        EXPECT_EQ(derived.class_name, c.class_name) << c.name;
        EXPECT_EQ(derived.name, c.test_name) << c.name;
    }
}

struct Document {
    std::string text;
    bool succeeded = false;
};

// Takes one plain report through its full order of calls: begin_run, then started and finished for
// each test, then end_run. The tally is built here from the same results and handed over at the
// end.
Document document(const std::vector<runner::FinishedTest>& results, bool show_output = false) {
    FakeConsole console;
    JunitReport report(console, {.show_output = show_output});
    RunTally tally;
    tally.total = results.size();
    EXPECT_TRUE(report.begin_run(results.size(), std::nullopt).ok());
    for (const auto& result : results) {
        EXPECT_TRUE(report.test_started(result.entry).ok());
        EXPECT_TRUE(report.test_finished(result).ok());
        tally.failed += result.result.is_failure() ? 1 : 0;
        tally.ignored += result.result.kind == Verdict::Ignored ? 1 : 0;
    }
    // The suite's opening tag holds the failure and skipped counts, which are known only after the
    // last test, so just the declaration may be out by now.
    EXPECT_EQ(console.text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>") << "nothing before the end";
    tally.suite_time = 1s;
    auto succeeded = report.end_run(tally);
    EXPECT_TRUE(succeeded.ok());
    // The verdict is read only if end_run worked; a failed write counts as not succeeded.
    return {console.text, succeeded.ok() && succeeded.value()};
}

std::string suite(std::size_t failures, std::size_t tests, std::size_t skipped) {
    return "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" + std::to_string(failures) +
           "\" tests=\"" + std::to_string(tests) + "\" skipped=\"" + std::to_string(skipped) + "\" >";
}

TEST(JunitReport, FailureCarriesItsOutputAsCdata) {
    // The first output ends in a line feed, hence the empty last section. The second test printed
    // nothing and so gets no system-out, and without a duration its time is 0.
    const auto doc = document({finished(entry("golden_setup"), Verdict::Failed, "a\nb\n", 250ms),
                               finished(entry("golden_deliver"), Verdict::Failed)});
    EXPECT_FALSE(doc.succeeded);
    EXPECT_EQ(doc.text, opening + suite(2, 2, 0) +
                            "<testcase classname=\"integration\" name=\"golden_setup\" time=\"0.25\">"
                            "<failure type=\"assert\"/><system-out><![CDATA[a]]>&#xA;<![CDATA[b]]>&#xA;"
                            "<![CDATA[]]></system-out></testcase>"
                            "<testcase classname=\"integration\" name=\"golden_deliver\" time=\"0\">"
                            "<failure type=\"assert\"/></testcase>" + closing);
}

TEST(JunitReport, PassedOutputOnlyWithShowOutput) {
    const std::vector results{finished(entry("t"), Verdict::Passed, "hi")};
    const std::string passed_plain = "<testcase classname=\"integration\" name=\"t\" time=\"0\"/>";
    EXPECT_EQ(document(results).text, opening + suite(0, 1, 0) + passed_plain + closing);
    EXPECT_EQ(document(results, true).text,
              opening + suite(0, 1, 0) +
                  "<testcase classname=\"integration\" name=\"t\" time=\"0\"><system-out><![CDATA[hi]]>"
                  "</system-out></testcase>" + closing);
    // Switching output on adds nothing for a test that printed nothing: its element stays
    // self-closed.
    EXPECT_EQ(document({finished(entry("t"), Verdict::Passed)}, true).text,
              opening + suite(0, 1, 0) + passed_plain + closing);
}

TEST(JunitReport, IgnoredTestsAreOnlyCounted) {
    // The ignored test counts in tests and skipped but gets no test case, so a plain document can
    // hold fewer test cases than its tests count says. It does not spoil the run's success.
    const auto doc = document({finished(entry("a"), Verdict::Ignored), finished(entry("b"), Verdict::Passed)});
    EXPECT_TRUE(doc.succeeded);
    EXPECT_EQ(doc.text,
              opening + suite(0, 2, 1) + "<testcase classname=\"integration\" name=\"b\" time=\"0\"/>" + closing);
}

TEST(JunitReport, OverTimeHasNoSystemOut) {
    // The printed text is dropped although the test failed; the cause shows only in the failure
    // type, timeout.
    const auto doc = document({finished(entry("slow"), Verdict::OverTime, "printed\n", 1500ms)});
    EXPECT_EQ(doc.text, opening + suite(1, 1, 0) +
                            "<testcase classname=\"integration\" name=\"slow\" time=\"1.5\">"
                            "<failure type=\"timeout\"/></testcase>" + closing);
}

TEST(JunitReport, NoteMessageStaysWellFormedOnOneLine) {
    // The note spans three lines. Its line feeds must become character references to keep the
    // document on one line, and the indentation is kept.
    const std::string note = "panic did not contain expected string\n      panic message: \"a < b & c\"\n"
                             " expected substring: \"d\"";
    const auto doc = document({finished(entry("t"), Verdict::FailedWithNote, "out\n", std::nullopt, note)});
    EXPECT_EQ(doc.text, opening + suite(1, 1, 0) +
                            "<testcase classname=\"integration\" name=\"t\" time=\"0\">"
                            "<failure message=\"panic did not contain expected string&#xA;      panic message: "
                            "&quot;a &lt; b &amp; c&quot;&#xA; expected substring: &quot;d&quot;\" type=\"assert\"/>"
                            "<system-out><![CDATA[out]]>&#xA;<![CDATA[]]></system-out></testcase>" + closing);
    // Finding the first line feed at the last position proves there is no other.
    EXPECT_EQ(doc.text.find('\n'), doc.text.size() - 1);
}

TEST(JunitReport, DocumentsParseAsXml) {
    if (!tool_available("xmllint")) GTEST_SKIP() << "xmllint not found";
    TestEntry odd = entry("odd \"name\" <&>\n", runner::TestKind::Unit);
    // Output is switched on so that the passed test's text, itself a complete empty section, is
    // written and has to survive being wrapped in another.
    const auto doc = document({
        finished(entry("golden_setup"), Verdict::Failed, "a ]]> b <?pi?> \x1B[1m\r\n\n\xFF\x01"),
        finished(odd, Verdict::FailedWithNote, "", 3s, "quote \" lt < amp & gt > nl \n tab \t ctl \x02"),
        finished(entry("ok"), Verdict::Passed, "<![CDATA[]]>", 1ns),
        finished(entry("slow"), Verdict::OverTime, "x", 2s),
        finished(entry("skip"), Verdict::Ignored),
    }, true);
    EXPECT_EQ(doc.text.find('\n'), doc.text.size() - 1) << "the document is one line";
    EXPECT_TRUE(accepted_by("xmllint --noout", {doc.text})) << doc.text;
}

// A report file's form: one run's document with the file's settings.
runner::FileReport file_settings() {
    // The first text becomes the suite's name, 1 its id, and the later golden_vornik both the
    // package and the class name of the test cases, in place of integration. The shard index
    // counts from 0, so 1 of 3 is the second shard, as the name says.
    return runner::FileReport{"golden_vornik shard 2 of 3", 1, "ci-host", "2026-12-19T17:03:48.125Z", "golden_vornik",
                              {{"tool", "/opt/vornik"}, {"retries", "0"}}, runner::Shard{1, 3}};
}

// The file form's counterpart of document(). Tests that never ran are part of the total and are
// reported before end_run; by default that list is empty.
std::string file_document(const std::vector<runner::FinishedTest>& results, const runner::event::NotRun& not_run = {},
                          bool show_output = false) {
    FakeConsole console;
    runner::ReportSettings settings;
    settings.show_output = show_output;
    settings.file = file_settings();
    JunitReport report(console, settings);
    RunTally tally;
    tally.total = results.size() + not_run.tests.size();
    EXPECT_TRUE(report.begin_run(tally.total, std::nullopt).ok());
    for (const auto& result : results) {
        EXPECT_TRUE(report.test_finished(result).ok());
        tally.failed += result.result.is_failure() ? 1 : 0;
        tally.ignored += result.result.kind == Verdict::Ignored ? 1 : 0;
    }
    EXPECT_TRUE(report.tests_not_run(not_run).ok());
    tally.suite_time = 1500ms;
    EXPECT_TRUE(report.end_run(tally).ok());
    return console.text;
}

TEST(JunitReportFile, EachFailureCarriesItsReasonAsMessageAndItsWholeTextAsContent) {
    struct Case {
        std::string what;
        runner::FinishedTest test;
        std::string failure;
    };
    // The first line of the reason is expected as the message attribute, and the element's content
    // is the assertion text followed by the rest of the reason.
    runner::FinishedTest exit_code = finished(entry("golden_stop_all"), Verdict::Failed);
    exit_code.message = "assertion `left == right` failed: exit code mismatch for stop_all\n  left: 3\n right: 0";
    exit_code.reason = "exit code of stop --all: 3, expected 0 (tests/golden/vornik/stop_all.exitcode)\n"
                       "left: the tool's exit code, right: the golden file's";
    // With the reason removed, the message falls back to the assertion's own first line, cut after
    // its colon, which leaves "exit code mismatch for stop_all".
    runner::FinishedTest unreasoned = exit_code;
    unreasoned.reason.clear();
    runner::FinishedTest run_failed = finished(entry("golden_list_empty"), Verdict::Failed);
    run_failed.message = "failed to run vornik.sh list: <no such file> & more";
    runner::FinishedTest bytes = finished(entry("golden_list_empty"), Verdict::Failed);
    bytes.message = "assertion `left == right` failed\n  left: [104, 9, 10, 27, 1, 255] and 3 more bytes, left out\n right: []";
    bytes.reason = "stdout of list does not match tests/golden/vornik/list_empty.stdout";
    const std::vector<Case> cases{
        // The check's reason, and which side is whose after the text; line feeds as they are.
        {"an exit code", exit_code,
         "<failure message=\"exit code of stop --all: 3, expected 0 (tests/golden/vornik/stop_all.exitcode)\" "
         "type=\"assert\">assertion `left == right` failed: exit code mismatch for stop_all\n  left: 3\n right: 0\n"
         "left: the tool's exit code, right: the golden file's</failure>"},
        {"no reason from the check", unreasoned, "<failure message=\"exit code mismatch for stop_all\" type=\"assert\">"},
        {"a run that failed", run_failed,
         "<failure message=\"failed to run vornik.sh list: &lt;no such file&gt; &amp; more\" type=\"assert\">failed to "
         "run vornik.sh list: &lt;no such file&gt; &amp; more</failure>"},
        // Both sides decoded, with the console's escapes for control characters; a tab stays.
        {"bytes", bytes,
         "<failure message=\"stdout of list does not match tests/golden/vornik/list_empty.stdout\" type=\"assert\">"
         "assertion `left == right` failed\n  left: [104, 9, 10, 27, 1, 255] and 3 more bytes, left out\n right: []\n\n"
         "left as text:\nh\t\n\\u{1b}\\u{1}\xEF\xBF\xBD and 3 more bytes, left out\n\nright as text:\n</failure>"},
        {"a note", finished(entry("t"), Verdict::FailedWithNote, "", std::nullopt, "test did not panic as expected"),
         "<failure message=\"test did not panic as expected\" type=\"assert\">test did not panic as expected</failure>"},
        {"a time limit", finished(entry("t"), Verdict::OverTime, "printed", 2s),
         "<failure message=\"time limit exceeded\" type=\"timeout\">time limit exceeded</failure></testcase>"},
        {"no message", finished(entry("t"), Verdict::Failed), "<failure message=\"\" type=\"assert\"/></testcase>"},
    };
    for (const Case& c : cases) {
        const std::string text = file_document({c.test});
        // Only a fragment is searched for, so each case holds as much as it has to prove. The time
        // limit case runs on to the end of its test case and so shows that the printed text is not
        // written.
        EXPECT_NE(text.find(c.failure), std::string::npos) << c.what << "\n" << text;
    }
}

TEST(JunitReportFile, OutputIsOneSectionWithTheConsolesEscapesAndItsAttachments) {
    struct Case {
        std::string output;
        std::vector<std::string> attachments;
        std::string system_out;  // empty: none
    };
    // Line feeds stay raw here, so one section holds several lines; a section's end marker still
    // forces a split, but an angle bracket before a question mark no longer does. Carriage return
    // and escape byte become visible text. An attachment starts on its own line: a line feed is
    // added after "no break", but none is needed when there was no output.
    const std::vector<Case> cases{
        {"a\n\n\tb\n", {}, "<system-out><![CDATA[a\n\n\tb\n]]></system-out>"},
        {"x]]>y<?z", {}, "<system-out><![CDATA[x]]]]><![CDATA[>y<?z]]></system-out>"},
        {"\x1B[31mred\r\n\xFF \xEF\xBF\xBE", {}, "<system-out><![CDATA[\\u{1b}[31mred\\r\n\xEF\xBF\xBD \xEF\xBF\xBD]]></system-out>"},
        {"no break", {"/out/golden_setup.transcript.txt"},
         "<system-out><![CDATA[no break\n[[ATTACHMENT|/out/golden_setup.transcript.txt]]\n]]></system-out>"},
        {"", {"/out/a.txt"}, "<system-out><![CDATA[[[ATTACHMENT|/out/a.txt]]\n]]></system-out>"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        runner::FinishedTest test = finished(entry("golden_setup"), Verdict::Failed, c.output);
        test.attachments = c.attachments;
        const std::string text = file_document({test});
        // The suite's own empty system-out is self-closed, so an opening tag with another tag
        // right behind it can only be a test's output.
        if (c.system_out.empty()) {
            EXPECT_EQ(text.find("<system-out><"), std::string::npos) << text;
        } else {
            // The failure has no message and closes itself. Requiring it directly before the
            // output, and the test case's end directly after, proves nothing else was written
            // between.
            EXPECT_NE(text.find("type=\"assert\"/>" + c.system_out + "</testcase>"), std::string::npos) << c.output << "\n" << text;
        }
    }
    // A passing test's output only with --show-output, and never an attachment.
    runner::FinishedTest passed = finished(entry("golden_setup"), Verdict::Passed, "fine\n");
    EXPECT_EQ(file_document({passed}).find("fine"), std::string::npos);
    EXPECT_NE(file_document({passed}, {}, true).find("<system-out><![CDATA[fine\n]]></system-out>"), std::string::npos);
}

TEST(JunitReportFile, SaysWhereAndWhenAndListsEverySelectedTestOnce) {
    runner::FinishedTest passed = finished(entry("golden_setup"), Verdict::Passed, "hidden");
    passed.duration = 250ms;
    TestEntry ignored = entry("golden_skip");
    ignored.ignore_message = "not <on> this host";
    // The total of 3 is the 2 results plus the test not run, and skipped is 2 because the ignored
    // test and the one not run both count. Unlike in the plain form, the ignored test gets a test
    // case, with its escaped message as content.
    const std::string text = file_document(
        {passed, finished(ignored, Verdict::Ignored)},
        runner::event::NotRun{{entry("golden_later")}, runner::fail_fast_note});
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites tests=\"3\" failures=\"0\" errors=\"0\" "
              "time=\"1.5\"><testsuite name=\"golden_vornik shard 2 of 3\" package=\"golden_vornik\" "
              "id=\"1\" errors=\"0\" failures=\"0\" tests=\"3\" skipped=\"2\" time=\"1.5\" "
              "timestamp=\"2026-12-19T17:03:48.125Z\" hostname=\"ci-host\">"
              "<properties><property name=\"tool\" value=\"/opt/vornik\"/><property name=\"retries\" value=\"0\"/>"
              "</properties>"
              "<testcase classname=\"golden_vornik\" name=\"golden_setup\" time=\"0.25\"/>"
              "<testcase classname=\"golden_vornik\" name=\"golden_skip\" time=\"0\"><skipped>not &lt;on&gt; this "
              "host</skipped></testcase>"
              "<testcase classname=\"golden_vornik\" name=\"golden_later\" time=\"0\"><skipped>not run: the "
              "run stopped at its first failure (fail-fast)</skipped></testcase>" + closing);
}

TEST(JunitReport, StandardOutputsFormHasNoPlaceForTestsThatNeverRan) {
    FakeConsole console;
    JunitReport report(console, {});
    EXPECT_TRUE(report.begin_run(2, std::nullopt).ok());
    // The call succeeds but leaves no trace: tests is 2 with no test case, and skipped stays 0. An
    // interrupted run differs, as its unstarted tests are listed even in the plain form.
    EXPECT_TRUE(report.tests_not_run({{entry("later")}, runner::fail_fast_note}).ok());
    RunTally tally;
    tally.total = 2;
    EXPECT_TRUE(report.end_run(tally).ok());
    EXPECT_EQ(console.text, opening + suite(0, 2, 0) + closing);
}

TEST(JunitReport, CutShortLeavesTheDeclarationAlone) {
    FakeConsole console;
    JunitReport report(console, {});
    // end_run is never called here, so the finished test stays unwritten. The seed 5 does not
    // appear either.
    ASSERT_TRUE(report.begin_run(3, 5).ok());
    ASSERT_TRUE(report.test_finished(finished(entry("a"), Verdict::Passed)).ok());
    ASSERT_TRUE(report.test_running_long(entry("b")).ok());
    EXPECT_EQ(console.text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

}  // namespace
