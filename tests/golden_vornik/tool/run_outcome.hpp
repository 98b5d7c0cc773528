// The plain record of one run: what was started, and how it ended. What the command hands up,
// for the steps that check it and the transcript that shows it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment.hpp"
#include "platform/io_error.hpp"
#include "process/byte_buffer.hpp"
#include "process/exit_status.hpp"
#include "tool/tool_timeout.hpp"

namespace golden {

// One environment override: its name as text, its value in native form, as the child gets it.
using EnvOverride = std::pair<std::string, runner::NativeText>;

// What a run starts: the program as given, its arguments and environment overrides.
struct Invocation {
    std::filesystem::path program;
    std::vector<runner::NativeText> args;
    std::vector<EnvOverride> env;
};

// Who ended a run that the tool did not end by itself.
enum class StoppedBy {
    none,
    time_limit,    // GOLDEN_TOOL_TIMEOUT passed: its processes were stopped
    interruption,  // the whole run was stopped
    held_output,   // it ended, but processes it left behind held its output open; they were stopped
};

struct RunOutcome {
    ExitStatus status;  // of the process the run started, whoever ended it
    StoppedBy stopped = StoppedBy::none;
    // With `held_output` or a time limit: what held the output was beyond the stop's reach (on
    // Windows a process outside the run's job), so the run stopped reading instead.
    bool held_outside = false;
    // Raw bytes, at most the output bound of each (run_limits.hpp); `left_out()` counts the
    // rest. Named so: stdout is a macro on some C runtimes.
    ByteBuffer stdout_bytes;
    ByteBuffer stderr_bytes;
    // The program as the system started it (found on the search path, made absolute).
    std::filesystem::path started;
    // The time limit it ran under.
    std::optional<ToolTimeout> time_limit;
    // With `held_output`: whether stopping what it left behind closed its output; when not, what
    // still held it was out of reach and its output was read no further.
    bool holders_stopped = true;
    // Why its output could not be read to its end: "its standard output could not be read: ...".
    std::optional<runner::IoError> read_failure;
    // The tool's words of the run as a reason names it ("stop --all"); set by the scenario.
    std::string words = {};

    // The exit code; a failure status the system ended it with (Windows) as its signed value;
    // else -1.
    std::int32_t exit_code() const;
    // `stderr_bytes` decoded as UTF-8 with U+FFFD for each maximal ill-formed subsequence.
    std::string stderr_text() const;
};

}  // namespace golden
