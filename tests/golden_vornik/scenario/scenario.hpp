// The steps the scenarios share. A scenario takes its golden name from the test it runs in (its
// registered name without "golden_"), which names its golden files and begins its messages, and
// owns a fresh sandbox home. Each step raises its failure at the scenario's line that called it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "runner/source_location.hpp"
#include "scenario/suite_settings.hpp"
#include "scenario/placeholders.hpp"
#include "tool/sandbox_home.hpp"
#include "tool/tool_command.hpp"

namespace golden {

// Runs `command` (as `run_captured` does) and records it: its block in the transcript (shown
// when `shown`), a run that did not start too; a run whose output could not be read to its end
// shows its block and the reason whatever the switches; a run whose output was held open by
// processes it left behind says so in one line on standard error.
IoResult<RunOutcome> run_recorded(ToolCommand& command, bool shown);

// The home `sandbox_home` made, or its error raised as the unwrap failure ("called
// `Result::unwrap()` on an `Err` value: {error}") at the step that met it.
SandboxHome made_home(HomeResult made);

class Scenario {
public:
    // Made in the body of the test golden_NAME, for NAME, under the settings the suite handed
    // over (suite_settings.hpp); makes the home (`sandbox_home`).
    Scenario();

    const SandboxHome& home() const { return home_; }

    // Runs the tool in the home with `args`; a failure to start it raises "{step}: {error}".
    RunOutcome run_tool(std::initializer_list<std::string_view> args, std::string_view step,
                        runner::SourceLocation where = runner::SourceLocation::current()) const;
    // Runs the tool in the home with `args` and records it, for a step whose failure ends nothing.
    IoResult<RunOutcome> try_tool(std::initializer_list<std::string_view> args) const;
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

    // The run's standard output, decoded as text, against NAME.stdout with placeholders
    // (placeholders.hpp): the paths [HOME], [ROOT], [TOOL] and [TMP], "[..]", "..." and the
    // scenario's own. A mismatch fails with "NAME stdout does not match FILE" and a line diff.
    // With GOLDEN_BLESS, the output is written there with each known path as its placeholder,
    // keeping the "[..]" and "..." that still match; a stream cut by the output limit or held
    // open by leftovers is refused. A scenario uses this or `check_stdout`, not both.
    void check_stdout_matches(const RunOutcome& outcome,
                              runner::SourceLocation where = runner::SourceLocation::current()) const;
    // The same for the run's standard error against NAME.stderr.
    void check_stderr_matches(const RunOutcome& outcome,
                              runner::SourceLocation where = runner::SourceLocation::current()) const;
    // A placeholder of this scenario's own for the two checks above: `name` ("[TIME]") stands
    // for what the ECMAScript regular expression `pattern` matches within a line, and blessing
    // writes it for every match. A name that is no capitals, digits and underscores in brackets,
    // one taken, or a pattern that does not compile or matches the empty text raises a failure.
    void add_placeholder(std::string_view name, std::string_view pattern,
                         runner::SourceLocation where = runner::SourceLocation::current());

private:
    // The run as a failure's reason names it: the tool's words, else the scenario's name.
    std::string run_words(const RunOutcome& outcome) const;

    const SuiteSettings& settings_;
    std::string name_;
    SandboxHome home_;
    std::vector<OwnPlaceholder> own_placeholders_;
};

}  // namespace golden
