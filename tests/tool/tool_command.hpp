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

#include "os/environment.hpp"
#include "os/io_error.hpp"
#include "process/byte_buffer.hpp"
#include "process/exit_status.hpp"

namespace golden {

using runner::IoError;
using runner::IoResult;

class SandboxHome;
class ToolRuns;

// Who ended a run that the tool did not end by itself.
enum class RunStop {
    none,
    time_limit,    // GOLDEN_TOOL_TIMEOUT passed: its processes were stopped
    interruption,  // the whole run was stopped
    held_output,   // it ended, but processes it left behind held its output open; they were stopped
};

struct RunOutcome {
    ExitStatus status;  // of the process the run started, whoever ended it
    RunStop stopped = RunStop::none;
    // Raw bytes, at most the output limit of each (output_limit.hpp); `left_out()` counts the
    // rest. Named so: stdout is a macro on some C runtimes.
    ByteBuffer stdout_bytes;
    ByteBuffer stderr_bytes;

    // The exit code, or -1 when the status carries none.
    std::int32_t exit_code() const;
    // `stderr_bytes` decoded as UTF-8 with U+FFFD for each maximal ill-formed subsequence.
    std::string stderr_text() const;
};

// One environment override: its name as text, its value in native form, as the child gets it.
using EnvOverride = std::pair<std::string, runner::NativeText>;

// Once the process a run started has ended, how long its output pipes may stay open. Past it,
// they are held by processes it left behind, which are stopped.
inline constexpr std::chrono::seconds held_output_grace{2};

// A prepared invocation: program, arguments and environment overrides, and the owner of its
// runs' processes (one of its own unless given).
class ToolCommand {
public:
    explicit ToolCommand(std::filesystem::path program, std::shared_ptr<ToolRuns> runs = nullptr);

    // A text argument; on Windows converted to UTF-16, each ill-formed sequence as U+FFFD.
    ToolCommand& add_arg(std::string_view arg);
    // An argument in native form, handed over as it is, whatever it holds.
    ToolCommand& add_native_arg(runner::NativeText arg);
    // A text value; a path value is handed over in its native form, whatever it holds.
    ToolCommand& set_env(std::string name, const std::string& value);
    ToolCommand& set_env(std::string name, const std::filesystem::path& value);

    // Runs to completion with all three streams piped and standard input closed at once.
    // A start error (or a failed wait) is returned as an error value, as is a run past
    // GOLDEN_TOOL_TIMEOUT and a run whose output could not be read to its end (its block is
    // then shown in the test's output). Processes the run leaves alive go to its owner; when
    // they held its output, one line on standard error says so.
    IoResult<RunOutcome> run_captured();

    const std::filesystem::path& program() const { return program_; }
    const std::vector<runner::NativeText>& args() const { return args_; }
    const std::vector<EnvOverride>& env() const { return env_; }

private:
    std::filesystem::path program_;
    std::vector<runner::NativeText> args_;
    std::vector<EnvOverride> env_;
    std::shared_ptr<ToolRuns> runs_;
};

// The tool (VORNIK_BINARY or tool_binary) with the five environment overrides for `home`; its
// runs belong to the home, or to the command when only a path is given.
ToolCommand tool_command(const SandboxHome& home);
ToolCommand tool_command(const std::filesystem::path& home);
// `program` alone; or run for `home`, with the same five overrides as the tool and runs that
// belong to the home (a pipeline that starts the tool).
ToolCommand program_command(std::filesystem::path program);
ToolCommand program_command(const SandboxHome& home, std::filesystem::path program);

}  // namespace golden
