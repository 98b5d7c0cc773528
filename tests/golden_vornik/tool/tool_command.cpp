#include "tool/tool_command.hpp"

#include <cstdint>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "platform/os_thread.hpp"
#include "process/child_process.hpp"
#include "runner/console/terminal.hpp"
#include "runner/failure_hook.hpp"
#include "runner/run_stop.hpp"
#include "tool/process_keeper.hpp"
#include "tool/sandbox_home.hpp"
#include "tool/tool_location.hpp"
#include "tool/tool_timeout.hpp"

namespace golden {
namespace {

using Clock = std::chrono::steady_clock;

// What a reader hands over: the bytes it kept (and counted), and why it could not read on.
struct StreamRead {
    ByteBuffer bytes;
    std::optional<IoError> failure;
};

// Drains one output pipe on a thread of its own, keeping at most `limit` bytes. Dropped
// unfinished (the wait failed), it lets the thread run out by itself: the thread owns the pipe
// and the bytes, so nothing dangles.
class StreamReader {
public:
    StreamReader(PipeEnd pipe, std::shared_ptr<const ReadStop> stop, std::size_t limit) {
        auto promise = std::make_shared<std::promise<StreamRead>>();
        read_ = promise->get_future();
        // A reader only moves bytes: a small stack serves.
        constexpr std::size_t stack_size = 256 * 1024;
        auto work = [pipe = std::make_shared<PipeEnd>(std::move(pipe)), stop = std::move(stop), promise, limit] {
            StreamRead read;
            // Whatever stops the read, the bytes so far and the reason reach the run.
            try {
                if (IoStatus status = pipe->read_to_end(read.bytes, *stop, limit); !status) read.failure = status.error();
            } catch (const std::bad_alloc&) {
                read.failure = IoError::kind_only(runner::ErrorKind::OutOfMemory);
            }
            promise->set_value(std::move(read));
        };
        IoResult<runner::OsThread> started = runner::OsThread::spawn(runner::thread_name(), stack_size, std::move(work));
        if (!started) runner::raise_failure("failed to spawn thread: " + started.error().debug());
        thread_.emplace(std::move(*started));
    }
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;
    ~StreamReader() {
        if (thread_) thread_->detach();
    }

    // True once the pipe has closed (or the read stopped).
    bool wait_until(Clock::time_point deadline) const {
        return read_.wait_until(deadline) == std::future_status::ready;
    }

    StreamRead finish() {
        StreamRead read = read_.get();
        thread_->join();
        thread_.reset();
        return read;
    }

private:
    std::future<StreamRead> read_;
    std::optional<runner::OsThread> thread_;
};

// The error of a run whose output could not be read to its end: the stream and the reason.
IoError read_failure(std::string_view stream, const IoError& reason) {
    return IoError::with_message(reason.kind(), "its " + std::string{stream} + " could not be read: " + reason.display());
}

}  // namespace

std::int32_t RunOutcome::exit_code() const {
    // A failure status reads as its code does in the system's own tools, so a mismatch names it.
    if (!status.code && status.system_status) return static_cast<std::int32_t>(*status.system_status);
    return status.code.value_or(-1);
}

std::string RunOutcome::stderr_text() const { return runner::utf8_lossy(stderr_bytes.view()); }

ToolCommand& ToolCommand::add_arg(std::string_view arg) { return add_native_arg(runner::native_text(arg)); }

ToolCommand& ToolCommand::add_native_arg(runner::NativeText arg) {
    invocation_.args.push_back(std::move(arg));
    return *this;
}

ToolCommand& ToolCommand::set_env(std::string name, const std::string& value) {
    invocation_.env.emplace_back(std::move(name), runner::native_text(value));
    return *this;
}

ToolCommand& ToolCommand::set_env(std::string name, const std::filesystem::path& value) {
    invocation_.env.emplace_back(std::move(name), value.native());
    return *this;
}

ToolCommand::ToolCommand(std::filesystem::path program, RunLimits limits, std::shared_ptr<ProcessKeeper> runs)
    : invocation_{std::move(program), {}, {}},
      limits_(std::move(limits)),
      runs_(runs ? std::move(runs) : std::make_shared<ProcessKeeper>()) {}

IoResult<RunOutcome> ToolCommand::run(bool& not_started) {
    not_started = false;
    auto started = start_child(invocation_.program, invocation_.args, invocation_.env);
    if (!started) {
        not_started = true;
        return started.error();
    }
    StartedChild& child = *started;
    const std::shared_ptr<ProcessGroup> group = child.process.group();
    const auto reads = std::make_shared<ReadStop>();
    // Stops the run's processes, those that left its group included, and then whatever still
    // holds its pipes, out of our reach, can no longer keep the reads waiting.
    // The run's output pipes by what names them, not by our descriptors, which close and may be
    // reused before a late stop.
    std::vector<std::uint64_t> pipes;
    for (const PipeEnd* end : {&child.output, &child.error}) {
        if (const auto identity = pipe_identity(end->handle())) pipes.push_back(*identity);
    }
    const auto stop_run = [runs = runs_, group, reads, pipes] {
        runs->stop_run(group, pipes);
        reads->stop();
    };
    // Only a run under a time limit has a watchdog; its time ends when both pipes have closed.
    std::optional<Watchdog> watchdog;
    if (limits_.time_limit) watchdog.emplace(*limits_.time_limit, stop_run);

    StreamReader output{std::move(child.output), reads, limits_.output_bound};
    StreamReader error{std::move(child.error), reads, limits_.output_bound};
    // Nothing is ever fed to the child: end-of-input at its first read.
    child.input.close();

    auto waited = child.process.wait();
    if (!waited) return waited.error();
    RunOutcome outcome;
    outcome.status = *waited;
    outcome.started = child.program;
    outcome.time_limit = limits_.time_limit;
    // The process we started has ended: whatever keeps its output open now, it left behind.
    const Clock::time_point grace_ends =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(limits_.held_output_grace);
    if (!output.wait_until(grace_ends) || !error.wait_until(grace_ends)) {
        outcome.stopped = StoppedBy::held_output;
        runs_->stop_run(group, pipes);
        // The holders are gone once their ends of the pipes closed: what still holds one was out
        // of reach, and the line about them must not claim otherwise.
        const Clock::time_point settle = Clock::now() + std::chrono::milliseconds(250);
        outcome.holders_stopped = output.wait_until(settle) && error.wait_until(settle);
        reads->stop();
    }
    StreamRead output_read = output.finish();
    StreamRead error_read = error.finish();
    outcome.stdout_bytes = std::move(output_read.bytes);
    outcome.stderr_bytes = std::move(error_read.bytes);
    outcome.held_outside = reads->abandoned();
    if (group->alive()) runs_->keep(group);
    if (watchdog && watchdog->disarm()) {
        outcome.stopped = StoppedBy::time_limit;
    } else if (runner::stop_requested()) {
        outcome.stopped = StoppedBy::interruption;
    }
    if (output_read.failure) {
        outcome.read_failure = read_failure("standard output", *output_read.failure);
    } else if (error_read.failure) {
        outcome.read_failure = read_failure("standard error", *error_read.failure);
    }
    return outcome;
}

IoResult<RunOutcome> ToolCommand::run_captured() {
    bool not_started = false;
    auto outcome = run(not_started);
    if (!outcome) return outcome.error();
    return settled(std::move(*outcome));
}

IoResult<RunOutcome> settled(RunOutcome outcome) {
    if (outcome.read_failure) return *outcome.read_failure;
    if (outcome.stopped == StoppedBy::time_limit && outcome.time_limit) return timed_out(*outcome.time_limit);
    return outcome;
}

namespace {

// `program` with the five environment overrides that name `home` and the tool.
ToolCommand command_for_home(std::filesystem::path program, const std::filesystem::path& home, const ToolSettings& tool,
                             std::shared_ptr<ProcessKeeper> runs) {
    const runner::NativeText location = native_slash_path(tool.program);
    ToolCommand command{std::move(program), tool.limits, std::move(runs)};
    command.set_env("HOME", home)
        .set_env("USERPROFILE", home)
        .set_env("NQR_HOME", home / ".nqr")
        .set_env("VORNIK", std::filesystem::path{location})
        .set_env("LIVE", std::filesystem::path{location + runner::native_text(" live")});
    return command;
}

}  // namespace

ToolCommand tool_command(const SandboxHome& home, const ToolSettings& tool) {
    return command_for_home(tool.program, home.path(), tool, home.runs());
}

ToolCommand tool_command(const std::filesystem::path& home, const ToolSettings& tool) {
    return command_for_home(tool.program, home, tool, std::make_shared<ProcessKeeper>(home.native()));
}

ToolCommand program_command(std::filesystem::path program, RunLimits limits) {
    return ToolCommand{std::move(program), std::move(limits)};
}

ToolCommand program_command(const SandboxHome& home, std::filesystem::path program, const ToolSettings& tool) {
    return command_for_home(std::move(program), home.path(), tool, home.runs());
}

}  // namespace golden
