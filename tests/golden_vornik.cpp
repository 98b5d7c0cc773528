// The golden conformance suite for the `vornik` tool: its scenarios, each in a fresh sandbox
// home, checked against the expectations under tests/golden/vornik, and the registry that
// hands them to the runner.
#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "checks.hpp"
#include "process_group.hpp"
#include "golden_files.hpp"
#include "registry.hpp"
#include "sandbox_home.hpp"
#include "test_main.hpp"
#include "tool_command.hpp"
#include "transcript.hpp"

namespace golden {
namespace {

// Runs the tool in `home` with `args`; a failure to start it is reported as `step` at the
// scenario's own line.
RunOutcome run_tool(const SandboxHome& home, std::initializer_list<std::string_view> args, std::string_view step,
                    runner::SourceLocation where = runner::SourceLocation::current()) {
    ToolCommand command = tool_command(home);
    for (const std::string_view arg : args) command.add_arg(std::string{arg});
    return started(command.run_captured(), step, where);
}

// `text` as one word for the shell, whatever it holds.
std::string shell_quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char ch : text) {
        if (ch == '\'') {
            quoted += "'\\''";
        } else {
            quoted += ch;
        }
    }
    quoted += '\'';
    return quoted;
}

// "bash -c" with `echo MESSAGE | TOOL deliver TO FROM`, naming the same tool as the direct runs.
ToolCommand delivery_pipeline(const SandboxHome& home, std::string_view message_word, std::string_view to_and_from) {
    const std::string tool = slash_path(tool_location());
    std::string line = "echo ";
    line += message_word;
    line += " | " + shell_quoted(tool) + " deliver ";
    line += to_and_from;
    ToolCommand command = program_command(home, "bash");
    command.add_arg("-c")
        .add_arg(std::move(line))
        .set_env("HOME", home.path())
        .set_env("USERPROFILE", home.path())
        .set_env("NQR_HOME", home.path() / ".nqr")
        .set_env("VORNIK", tool)
        .set_env("LIVE", tool + " live");
    return command;
}

// The step texts say "vornik.sh" though the tool is no script: fixed output, on purpose.
void golden_setup() {
    const SandboxHome home = sandbox_home();
    const RunOutcome outcome = run_tool(home, {"setup", "testid"}, "failed to run vornik.sh setup testid");
    const std::int32_t actual = outcome.exit_code();
    check_eq(actual, golden_exit_code("setup"), "exit code mismatch for setup");
    const std::string errors = outcome.stderr_text();
    check_contains(errors, "READY:testid", "setup stderr should contain 'READY:testid', got: {}");
    std::error_code ignored;
    // The condition reads as users know it, not as the C++ that tests it: fixed output, on purpose.
    check(std::filesystem::exists(home.path() / ".nqr/drelby/testid/ready", ignored),
          "home.path().join(\".nqr/drelby/testid/ready\").exists()");
}

void golden_list_empty() {
    const SandboxHome home = sandbox_home();
    const RunOutcome outcome = run_tool(home, {"list"}, "failed to run vornik.sh list");
    const std::int32_t actual = outcome.exit_code();
    check_eq(actual, golden_exit_code("list_empty"), "exit code mismatch for list_empty");
    const std::string expected = golden_stdout("list_empty");
    record_stdout_diff("list_empty", expected, outcome.stdout_bytes.view());
    check_eq(Bytes{outcome.stdout_bytes.view()}, Bytes{expected});
    // "LIST-05" is the hint's identifier, not a stray word: fixed output, on purpose.
    check_contains(outcome.stderr_text(), "No online listeners. Pass --all to include offline.",
                   "list_empty stderr should contain the LIST-05 hint, got: {}");
}

void golden_unknown_cmd() {
    const SandboxHome home = sandbox_home();
    const RunOutcome outcome = run_tool(home, {"foobar"}, "failed to run vornik.sh foobar");
    const std::int32_t actual = outcome.exit_code();
    check_eq(actual, golden_exit_code("unknown_cmd"), "exit code mismatch for unknown_cmd");
    const std::string errors = outcome.stderr_text();
    check_contains(errors, "foobar", "unknown_cmd stderr should mention 'foobar', got: {}");
    check_contains(errors, "Usage:", "unknown_cmd stderr should contain 'Usage:', got: {}");
}

void golden_stop_nonexistent() {
    const SandboxHome home = sandbox_home();
    const RunOutcome outcome = run_tool(home, {"stop", "nosuchid"}, "failed to run vornik.sh stop nosuchid");
    const std::int32_t actual = outcome.exit_code();
    check_eq(actual, golden_exit_code("stop_nonexistent"), "exit code mismatch for stop_nonexistent");
    check_contains(outcome.stderr_text(), "STOPPED:nosuchid",
                   "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: {}");
}

void golden_stop_all() {
    const SandboxHome home = sandbox_home();
    const RunOutcome outcome = run_tool(home, {"stop", "--all"}, "failed to run vornik.sh stop --all");
    const std::int32_t actual = outcome.exit_code();
    check_eq(actual, golden_exit_code("stop_all"), "exit code mismatch for stop_all");
}

void golden_session_resume_empty() {
    const SandboxHome home = sandbox_home();
    const RunOutcome outcome = run_tool(home, {"session-resume"}, "failed to run vornik.sh session-resume");
    const std::int32_t actual = outcome.exit_code();
    check_eq(actual, golden_exit_code("session_resume_empty"), "exit code mismatch for session_resume_empty");
}

void golden_cleanup_session_empty() {
    const SandboxHome home = sandbox_home();
    const RunOutcome outcome = run_tool(home, {"cleanup-session"}, "failed to run vornik.sh cleanup-session");
    const std::int32_t actual = outcome.exit_code();
    check_eq(actual, golden_exit_code("cleanup_session_empty"), "exit code mismatch for cleanup_session_empty");
}

void golden_deliver() {
    const SandboxHome home = sandbox_home();
    // Only a receiver that cannot be set up at all stops the test; its outcome is not judged.
    run_tool(home, {"setup", "recvr"}, "setup recvr failed");
    const RunOutcome outcome =
        started(delivery_pipeline(home, "'hello world'", "recvr senderid").run_captured(), "deliver failed");
    const std::int32_t actual = outcome.exit_code();
    check_eq(actual, golden_exit_code("deliver"), "exit code mismatch for deliver");
    check_contains(outcome.stderr_text(), "SENT:recvr", "deliver stderr should contain 'SENT:recvr', got: {}");
    // Tidying up the receiver is a courtesy to the tool; the test has passed either way.
    (void)tool_command(home).add_arg("stop").add_arg("recvr").run_captured();
}

void golden_deliver_no_target() {
    const SandboxHome home = sandbox_home();
    const RunOutcome outcome =
        started(delivery_pipeline(home, "'msg'", "nosuchid fromid").run_captured(), "deliver_no_target failed");
    const std::int32_t actual = outcome.exit_code();
    check_eq(actual, golden_exit_code("deliver_no_target"), "exit code mismatch for deliver_no_target");
    check_contains(outcome.stderr_text(), "NO_PERCH:nosuchid",
                   "deliver_no_target stderr should contain 'NO_PERCH:nosuchid', got: {}");
}

}  // namespace

// The registry: one row per `void golden_NAME() {` above, in byte-wise name order, generated
// when the build is configured (cmake/golden_registry.cmake).
#include "registry_rows.inc"

}  // namespace golden

int main() {
    runner::test_main(golden::test_registry, golden::read_tool_timeout);
    // Orphans of tool runs that left their group and whose home could not tell them apart
    // (they changed their environment) go at the latest with the suite.
    golden::stop_escaped(std::nullopt);
    return 0;
}
