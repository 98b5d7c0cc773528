#include "runner/runner_main.hpp"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "platform/os_thread.hpp"
#include "runner/ci_environment.hpp"
#include "runner/command_line.hpp"
#include "runner/console/terminal.hpp"
#include "runner/execution.hpp"
#include "runner/failure_hook.hpp"
#include "runner/interruption.hpp"
#include "runner/report/report_writer.hpp"
#include "runner/run_driver.hpp"
#include "runner/run_stop.hpp"
#include "runner/selection.hpp"

namespace runner {
namespace {

// Worker threads may still be running (after a fail-fast stop, say): the stop ends their
// processes and gives their bodies a moment to remove their homes, and the process then ends
// without static destructors, which they could still be touching.
[[noreturn]] void end_process(int status, const std::function<void()>& after_run = {}) {
    // An interruption being handled ends the process with its own status.
    if (stop_requested()) wait_for_process_end();
    (void)stop_running_tests();
    if (after_run) after_run();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

// A run's report error is worded as a listing's too: users and scripts know the one wording.
[[noreturn]] void end_with_io_error(const IoError& error, const std::function<void()>& after_run = {}) {
    (void)write_stderr("error: io error when listing tests: " + error.debug() + "\n");
    end_process(FAILURE_STATUS, after_run);
}

std::vector<std::string> collect_arguments() {
    std::vector<std::string> args;
    for (RawArgument& argument : process_arguments()) {
        if (!argument.valid) raise_failure("called `Result::unwrap()` on an `Err` value: " + argument.text);
        args.push_back(std::move(argument.text));
    }
    return args;
}

void run_accepted(RunStop& run_stop, const Accepted& accepted, std::span<const TestEntry> registry,
                  const std::function<void()>& before_run,
                  const std::function<void(const RunScope&)>& scoped_after_run) {
    if (!accepted.warning.empty()) {
        if (IoStatus written = write_stdout(accepted.warning); !written) end_with_io_error(written.error());
    }
    if (accepted.options.list) {
        if (IoStatus listed = list_with_report(accepted.options, registry); !listed) {
            end_with_io_error(listed.error());
        }
        return;
    }
    RunOptions options = accepted.options;
    apply_ci_environment(options);
    const std::optional<std::string> nothing = nothing_selected(options, registry);
    if (nothing) (void)write_stderr(*nothing);
    if (before_run) before_run();
    const RunScope scope{.every_test = select_tests(options, registry).size() == registry.size()};
    std::function<void()> after_run;
    if (scoped_after_run) after_run = [scoped_after_run, scope] { scoped_after_run(scope); };
    RunMarkers markers;
    handle_interruptions(run_stop, after_run);
    IoResult<bool> run = run_with_report(options, registry);
    if (!run) end_with_io_error(run.error(), after_run);
    if (!stop_requested()) markers.ended_by_itself();
    if (!run.value() || (nothing && options.fail_without_tests)) end_process(FAILURE_STATUS, after_run);
    if (stop_requested()) wait_for_process_end();
    if (after_run) after_run();
}

}  // namespace

void test_main(std::span<const TestEntry> registry, const std::function<void()>& before_run,
               const std::function<void(const RunScope&)>& after_run) {
    set_thread_name("main");
    // The run's stop: its flag, hooks, bodies in flight and record. Every path that leaves a body
    // or a hook alive ends the process (`end_process`) or blocks (`wait_for_process_end`) before
    // this goes out of scope; it is destroyed only when the run ended by itself.
    const RunStopScope run_stop;
    prepare_standard_streams();
    try {
        const ParseOutcome outcome = parse_command_line(collect_arguments());
        if (const auto* help = std::get_if<HelpRequested>(&outcome)) {
            // A help screen that never arrived must not end with success.
            if (IoStatus written = write_stdout(help->text); !written) {
                (void)write_stderr("error: io error when printing help: " + written.error().debug() + "\n");
                end_process(FAILURE_STATUS);
            }
        } else if (const auto* refusal = std::get_if<Refusal>(&outcome)) {
            (void)write_stderr("error: " + refusal->text + "\n");
            end_process(FAILURE_STATUS);
        } else {
            run_accepted(run_stop.stop(), std::get<Accepted>(outcome), registry, before_run, after_run);
        }
    } catch (const RaisedFailure&) {
        // The failure hook has already written the failure's text to standard error.
        end_process(FAILURE_STATUS);
    }
}

}  // namespace runner
