// The golden conformance suite for the `vornik` tool: its scenarios, each in a fresh sandbox
// home, checked against the expectations under tests/golden/vornik, and the registry that
// hands them to the runner.
#include <array>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "process/process_group.hpp"
#include "runner/console/terminal.hpp"
#include "runner/report/report_writer.hpp"
#include "runner/runner_main.hpp"
#include "scenario/blessing.hpp"
#include "scenario/case_blessing.hpp"
#include "scenario/case_discovery.hpp"
#include "scenario/checks.hpp"
#include "scenario/registry.hpp"
#include "scenario/scenario.hpp"
#include "scenario/suite_scope.hpp"
#include "scenario/suite_settings.hpp"
#include "tool/leftover_runs.hpp"
#include "tool/run_outcome.hpp"
#include "tool/tool_settings.hpp"
#include "tool/variable_names.hpp"

namespace golden {
namespace {

// The step texts say "vornik.sh" though the tool is no script: fixed output, on purpose.
void golden_setup() {
    const Scenario scenario;
    const RunOutcome outcome = scenario.run_tool({"setup", "testid"}, "failed to run vornik.sh setup testid");
    scenario.check_exit_code(outcome);
    scenario.check_stderr_contains(outcome, "READY:testid");
    std::error_code ignored;
    // The condition reads as users know it, not as the C++ that tests it: fixed output, on purpose.
    check(std::filesystem::exists(scenario.home().path() / ".nqr/drelby/testid/ready", ignored),
          "home.path().join(\".nqr/drelby/testid/ready\").exists()");
}

void golden_list_empty() {
    const Scenario scenario;
    const RunOutcome outcome = scenario.run_tool({"list"}, "failed to run vornik.sh list");
    scenario.check_exit_code(outcome);
    scenario.check_stdout(outcome);
    // "LIST-05" is the hint's identifier, not a stray word: fixed output, on purpose.
    scenario.check_stderr_contains(outcome, "No online listeners. Pass --all to include offline.",
                                   "should contain the LIST-05 hint");
}

void golden_unknown_cmd() {
    const Scenario scenario;
    const RunOutcome outcome = scenario.run_tool({"foobar"}, "failed to run vornik.sh foobar");
    scenario.check_exit_code(outcome);
    scenario.check_stderr_contains(outcome, "foobar", "should mention 'foobar'");
    scenario.check_stderr_contains(outcome, "Usage:");
}

void golden_stop_nonexistent() {
    const Scenario scenario;
    const RunOutcome outcome = scenario.run_tool({"stop", "nosuchid"}, "failed to run vornik.sh stop nosuchid");
    scenario.check_exit_code(outcome);
    scenario.check_stderr_contains(outcome, "STOPPED:nosuchid");
}

void golden_stop_all() {
    const Scenario scenario;
    const RunOutcome outcome = scenario.run_tool({"stop", "--all"}, "failed to run vornik.sh stop --all");
    scenario.check_exit_code(outcome);
}

void golden_session_resume_empty() {
    const Scenario scenario;
    const RunOutcome outcome = scenario.run_tool({"session-resume"}, "failed to run vornik.sh session-resume");
    scenario.check_exit_code(outcome);
}

void golden_cleanup_session_empty() {
    const Scenario scenario;
    const RunOutcome outcome = scenario.run_tool({"cleanup-session"}, "failed to run vornik.sh cleanup-session");
    scenario.check_exit_code(outcome);
}

void golden_deliver() {
    const Scenario scenario;
    // Only a receiver that cannot be set up at all stops the test; its outcome is not judged.
    scenario.run_tool({"setup", "recvr"}, "setup recvr failed");
    const RunOutcome outcome = scenario.run_delivery("'hello world'", "recvr senderid", "deliver failed");
    scenario.check_exit_code(outcome);
    scenario.check_stderr_contains(outcome, "SENT:recvr");
    // Tidying up the receiver is a courtesy to the tool; the test has passed either way.
    (void)scenario.try_tool({"stop", "recvr"});
}

void golden_deliver_no_target() {
    const Scenario scenario;
    const RunOutcome outcome = scenario.run_delivery("'msg'", "nosuchid fromid", "deliver_no_target failed");
    scenario.check_exit_code(outcome);
    scenario.check_stderr_contains(outcome, "NO_PERCH:nosuchid");
}

}  // namespace

// The registry: one row per `void golden_NAME() {` above, in byte-wise name order, generated
// when the build is configured (cmake/golden_registry.cmake).
#include "registry_rows.inc"

}  // namespace golden

int main() {
    // What the suite owns for its run: made before anything else, gone after everything.
    const golden::SuiteScope suite;
    // Before anything can start a process: what the suite was handed is never its to stop.
    golden::note_inheritance();
    // The case files are found as the run starts, so that a new or edited case needs no rebuild.
    const std::deque<golden::FoundCase> cases = golden::find_cases(golden::cases_dir());
    // Every row hands its body these settings; they are read before the first test starts.
    golden::SuiteSettings settings;
    const golden::SuiteRegistry registry = golden::registry_with_cases(golden::test_registry, cases, settings);
    if (registry.error) {
        (void)runner::write_stderr("error: " + *registry.error + "\n");
        return runner::FAILURE_STATUS;
    }
    // Every setting is read before any test starts, so that a bad value stops the run at once;
    // then what earlier runs that were killed left behind is taken back.
    const auto read_settings = [&settings] {
        // A misspelt variable would be ignored without a word: named, with what it may have meant.
        golden::warn_unknown_variables(golden::names_not_to_warn_of());
        settings = golden::read_suite_settings();
        golden::refuse_the_suite_itself(settings.tool.program);
        golden::report_suite_properties(settings, GOLDEN_SUITE_VERSION);
        golden::take_back_leftovers();
    };
    // With GOLDEN_BLESS, the run ends by saying how many golden files it wrote, pass or fail;
    // a run of every test names the golden files that none of them reads.
    const auto last_words = [&settings](const runner::RunScope& scope) {
        if (settings.bless) golden::report_blessed(settings.tool.program, golden::blessed_cases_line());
        if (scope.every_test) {
            golden::report_unused_golden_files(golden::scenario_golden_files, settings.bless);
            golden::report_unused_case_files();
        }
    };
    runner::test_main(registry.entries, read_settings, last_words);
    // Orphans of tool runs that left their group and whose home could not tell them apart
    // (they changed their environment) go at the latest with the suite.
    golden::stop_escaped(std::nullopt);
    return 0;
}
