// What each report style writes when a run is interrupted: the console styles add nothing to
// what they showed, JSON ends its stream as a whole one, JUnit writes its whole document.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "runner/run_driver.hpp"
#include "runner/run_options.hpp"
#include "unit/report_test_support.hpp"

namespace {

using namespace report_test;
using namespace std::chrono_literals;
using runner::OutputFormat;
using runner::event::Interrupted;

// Three tests: `a` passed before the interruption, `b` was stopped after printing, `c` never
// started.
struct InterruptedRun {
    // events() picks these entries by position, so reordering them changes which name is passed,
    // stopped or never started in the expected texts.
    std::vector<TestEntry> tests{entry("golden_a"), entry("golden_b"), entry("golden_c")};

    std::vector<runner::RunEvent> events() const {
        // Two tests start before the first finishes, which is why the JSON text has both started
        // lines ahead of golden_a's result. The 10ms becomes 0.01 seconds in JSON and JUnit.
        std::vector<runner::RunEvent> events{runner::event::RemovedCount{0}, runner::event::SelectedCount{3, {}},
                                             runner::event::Starting{tests[0]}, runner::event::Starting{tests[1]},
                                             runner::event::Finished{finished(tests[0], Verdict::Passed, {}, 10ms)}};
        // The stopped test has no duration, so its JSON line leaves exec_time out, while JUnit
        // writes a time of 0.
        runner::FinishedTest stopped =
            finished(tests[1], Verdict::FailedWithNote, "half a line", std::nullopt, std::string{runner::interrupted_note});
        // The two lists are reported differently: a stopped test counts as a failure and keeps its
        // partial output, while an unstarted one is skipped in JUnit and has no line in JSON.
        events.emplace_back(Interrupted{{stopped}, {tests[2]}});
        return events;
    }

    struct Written {
        runner::IoResult<bool> passed;
        std::string text;
    };

    // Sends the scripted events through run_with_report to a new console, so the text of one
    // format never runs into the next. The clock's 1500ms step shows up as 1.5 in the closing JSON
    // line.
    Written report(OutputFormat format) const {
        runner::RunOptions options;
        options.format = format;
        options.test_threads = 2;
        FakeConsole console(runner::ConsoleKind::PlainStdout);
        auto passed = runner::run_with_report(options, tests, console, scripted(events()), stepping_clock(1500ms));
        return {std::move(passed), console.text};
    }
};

TEST(InterruptedReport, EachStyleEndsAsItCan) {
    const InterruptedRun run;
    struct Case {
        OutputFormat format;
        std::string text;
    };
    // JSON closes with 1 passed and 1 failed although its test_count is 3; JUnit accounts for the
    // third test as skipped.
    const std::vector<Case> cases{
        {OutputFormat::Pretty, "\nrunning 3 tests\ntest golden_a ... ok\n"},
        {OutputFormat::Terse, "\nrunning 3 tests\n."},
        {OutputFormat::Json,
         "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3 }\n"
         "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"golden_a\" }\n"
         "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"golden_b\" }\n"
         "{ \"type\": \"test\", \"name\": \"golden_a\", \"event\": \"ok\", \"exec_time\": 0.01 }\n"
         "{ \"type\": \"test\", \"name\": \"golden_b\", \"event\": \"failed\", \"stdout\": \"half a line\", "
         "\"message\": \"interrupted: the run was stopped before this test finished\" }\n"
         "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 1, \"ignored\": 0, \"measured\": 0, "
         "\"filtered_out\": 0, \"exec_time\": 1.5 }\n"},
        {OutputFormat::Junit,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" "
         "errors=\"0\" failures=\"1\" tests=\"3\" skipped=\"1\" >"
         "<testcase classname=\"integration\" name=\"golden_a\" time=\"0.01\"/>"
         "<testcase classname=\"integration\" name=\"golden_b\" time=\"0\"><failure message=\"interrupted: the run "
         "was stopped before this test finished\" type=\"assert\"/><system-out><![CDATA[half a line]]></system-out>"
         "</testcase>"
         "<testcase classname=\"integration\" name=\"golden_c\" time=\"0\"><skipped message=\"not started: the run "
         "was interrupted\"/></testcase>"
         "<system-out/><system-err/></testsuite></testsuites>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        auto written = run.report(c.format);
        // The outer result says whether writing worked and must hold before the inner bool, the
        // run's verdict, may be read.
        ASSERT_TRUE(written.passed) << written.passed.error().debug();
        EXPECT_FALSE(*written.passed) << "an interrupted run never passes";
        EXPECT_EQ(written.text, c.text);
    }
}

}  // namespace
