// Running the tool under test, or any program, with captured output.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/environment.hpp"
#include "platform/io_error.hpp"
#include "tool/run_limits.hpp"
#include "tool/run_outcome.hpp"
#include "tool/tool_settings.hpp"

namespace golden {

using runner::IoError;
using runner::IoResult;

class SandboxHome;
class ProcessKeeper;

// A prepared invocation: program, arguments and environment overrides, the limits of its runs,
// and the owner of its runs' processes (one of its own unless given).
class ToolCommand {
public:
    explicit ToolCommand(std::filesystem::path program, RunLimits limits = {},
                         std::shared_ptr<ProcessKeeper> runs = nullptr);

    // A text argument; on Windows converted to UTF-16, each ill-formed sequence as U+FFFD.
    ToolCommand& add_arg(std::string_view arg);
    // An argument in native form, handed over as it is, whatever it holds.
    ToolCommand& add_native_arg(runner::NativeText arg);
    // A text value; a path value is handed over in its native form, whatever it holds.
    ToolCommand& set_env(std::string name, const std::string& value);
    ToolCommand& set_env(std::string name, const std::filesystem::path& value);

    // Runs to completion with all three streams piped and standard input closed at once.
    // Processes the run leaves alive go to its owner. Whatever ended it, the outcome says so,
    // and says why its output could not be read to its end; `not_started` tells a start error
    // from a failed wait. Nothing is printed: the caller records the run (transcript.hpp).
    IoResult<RunOutcome> run(bool& not_started);
    // `run`, with a start error, a failed wait, a run past its time limit and a run whose output
    // could not be read to its end all as an error value (`settled`).
    IoResult<RunOutcome> run_captured();

    const Invocation& invocation() const { return invocation_; }
    const std::filesystem::path& program() const { return invocation_.program; }
    const std::vector<runner::NativeText>& args() const { return invocation_.args; }
    const std::vector<EnvOverride>& env() const { return invocation_.env; }
    const RunLimits& limits() const { return limits_; }

private:
    Invocation invocation_;
    RunLimits limits_;
    std::shared_ptr<ProcessKeeper> runs_;
};

// A finished run's outcome, or the error it ends in: past its time limit, TimedOut ("did not
// finish within 2.5 s"); output not read to its end, the reason.
IoResult<RunOutcome> settled(RunOutcome outcome);

// The chosen tool, with its limits and the five environment overrides for `home`; its runs
// belong to the home, or to the command when only a path is given.
ToolCommand tool_command(const SandboxHome& home, const ToolSettings& tool);
ToolCommand tool_command(const std::filesystem::path& home, const ToolSettings& tool);
// `program` alone; or run for `home`, with the same five overrides as the tool, naming the same
// tool, under its limits, with runs that belong to the home (a pipeline that starts the tool).
ToolCommand program_command(std::filesystem::path program, RunLimits limits = {});
ToolCommand program_command(const SandboxHome& home, std::filesystem::path program, const ToolSettings& tool);

}  // namespace golden
