// The steps the scenarios share. A scenario takes its golden name from the test it runs in (its
// registered name without "golden_"), which names its golden files and begins its messages, and
// owns a fresh sandbox home. Each step raises its failure at the scenario's line that called it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "source_location.hpp"
#include "tool/sandbox_home.hpp"
#include "tool/tool_command.hpp"

namespace golden {

// Runs `command` (as `run_captured` does) and records it: its block in the transcript, a run that did
// not start too; a run whose output could not be read to its end shows its block and the
// reason whatever the switches; a run whose output was held open by processes it left behind
// says so in one line on standard error.
IoResult<RunOutcome> run_recorded(ToolCommand& command);

// The home `sandbox_home` made, or its error raised as the unwrap failure ("called
// `Result::unwrap()` on an `Err` value: {error}") at the step that met it.
SandboxHome made_home(HomeResult made);

class Scenario {
public:
    // Made in the body of the test golden_NAME, for NAME; makes the home (`sandbox_home`).
    Scenario();

    const SandboxHome& home() const { return home_; }

    // Runs the tool in the home with `args`; a failure to start it raises "{step}: {error}".
    RunOutcome run_tool(std::initializer_list<std::string_view> args, std::string_view step,
                        runner::SourceLocation where = runner::SourceLocation::current()) const;
    // Runs "bash -c" with `echo MESSAGE_WORD | TOOL deliver TO_AND_FROM` in the home, naming the
    // same tool as the direct runs; a failure to start it raises "{step}: {error}".
    RunOutcome run_delivery(std::string_view message_word, std::string_view to_and_from, std::string_view step,
                            runner::SourceLocation where = runner::SourceLocation::current()) const;

    // The run's exit code against NAME.exitcode: "exit code mismatch for NAME". With
    // GOLDEN_BLESS, a run that ended by itself writes its exit code there instead (blessing.hpp).
    void check_exit_code(const RunOutcome& outcome,
                         runner::SourceLocation where = runner::SourceLocation::current()) const;
    // The run's standard output against NAME.stdout, byte for byte; a difference also goes to
    // the transcript as a line diff. With GOLDEN_BLESS, written there as the exit code is. A
    // standard output cut by the output limit, or held open by processes the run left behind, is
    // never written: it is compared as without blessing, and a failure says why it was refused.
    void check_stdout(const RunOutcome& outcome, runner::SourceLocation where = runner::SourceLocation::current()) const;
    // The run's decoded standard error must contain `marker`; otherwise "NAME stderr
    // {expectation}, got: {errors}", where the expectation is "should contain '{marker}'" unless
    // given. A standard error cut by the output limit adds the cut note.
    void check_stderr_contains(const RunOutcome& outcome, std::string_view marker,
                               runner::SourceLocation where = runner::SourceLocation::current()) const;
    void check_stderr_contains(const RunOutcome& outcome, std::string_view marker, std::string_view expectation,
                               runner::SourceLocation where = runner::SourceLocation::current()) const;

private:
    std::string name_;
    SandboxHome home_;
};

}  // namespace golden
