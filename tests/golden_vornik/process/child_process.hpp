// The platform layer under ToolCommand: start a program with piped standard streams, read its
// output, wait for it. Handles cross this header as opaque integers.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/environment.hpp"
#include "platform/io_error.hpp"
#include "platform/owned_handle.hpp"
#include "process/byte_buffer.hpp"
#include "process/exit_status.hpp"
#include "process/process_group.hpp"

namespace golden {

using runner::IoError;
using runner::IoResult;
using runner::IoStatus;

// The file-name extension this platform's executables carry ("" where they carry none).
extern const std::string_view executable_extension;

// Ends the reads of a run's output pipes early: once `stop` was called, every read on it, in
// progress or to come, returns with what it has. For pipes whose other ends are held by
// processes the run cannot stop: on POSIX one that left the run's group and was not found, on
// Windows one outside the run's job (started with another process named as its parent).
class ReadStop {
public:
    ReadStop();
    ~ReadStop();
    ReadStop(const ReadStop&) = delete;
    ReadStop& operator=(const ReadStop&) = delete;

    void stop();
    std::intptr_t handle() const { return wake_.get(); }
    // Whether `stop` was called: a read that finds data waiting asks this instead of waiting.
    bool stopped() const { return stopped_.load(std::memory_order_acquire); }
    // Whether a read it ended found its pipe still held open by a writer, which the stop had not
    // reached (where the platform can tell: Windows). Set by the reads.
    bool abandoned() const { return abandoned_.load(std::memory_order_acquire); }
    void note_abandoned() const { abandoned_.store(true, std::memory_order_release); }

private:
    runner::OwnedHandle wake_;    // what a read waits on beside its pipe
    runner::OwnedHandle signal_;  // closed (POSIX) to wake every read
    std::atomic<bool> stopped_{false};
    mutable std::atomic<bool> abandoned_{false};
    std::mutex mutex_;
};

// One end of a pipe; closed when dropped.
class PipeEnd {
public:
    PipeEnd() = default;
    explicit PipeEnd(std::intptr_t handle) : handle_(handle) {}
    PipeEnd(PipeEnd&&) noexcept = default;
    PipeEnd& operator=(PipeEnd&&) noexcept = default;

    std::intptr_t handle() const { return handle_.get(); }
    void close() { handle_.reset(); }
    // Reads up to the end of the stream, or up to `stop`, keeping at most `limit` bytes in
    // `bytes` and counting the rest there as left out. When the block cannot grow, the read
    // goes on the same way, so the writer is never left blocked, and ends with an
    // OutOfMemory error; a read error ends it at once. Either way `bytes` keeps what it got.
    IoStatus read_to_end(ByteBuffer& bytes, const ReadStop& stop,
                         std::size_t limit = std::numeric_limits<std::size_t>::max());

private:
    // Platform: one read into `room`: how many bytes came, 0 at the end of the stream or once
    // `stop` was called.
    IoResult<std::size_t> read_some(std::span<char> room, const ReadStop& stop);

    runner::OwnedHandle handle_;
    // Windows: the event its reads wait on, made at the first read.
    runner::OwnedHandle read_event_;
    // What reads took from the pipe after the stop, bounded so that a writer the stop did not
    // reach cannot keep them going (Windows).
    std::size_t read_after_stop_ = 0;
};

// A started child process, leading the group of its run. Dropping one that was never waited
// for kills its whole group, so an aborted run leaves neither a stray process nor a zombie
// behind; after a wait, the group is the run's to keep or stop.
class ChildProcess {
public:
    // Takes ownership of a native process handle (a process id on POSIX).
    ChildProcess(std::intptr_t handle, std::shared_ptr<ProcessGroup> group)
        : handle_(handle), group_(std::move(group)) {}
    ChildProcess(ChildProcess&& other) noexcept
        : handle_(std::exchange(other.handle_, invalid)), group_(std::move(other.group_)) {}
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    // Blocks until the child has ended; its exit code, or the signal that ended it. After it
    // returns, in either way, the handle is released.
    IoResult<ExitStatus> wait();

    const std::shared_ptr<ProcessGroup>& group() const { return group_; }

private:
    // Platform: gives a process handle back to the system once the process is waited for or
    // killed (a process id needs nothing).
    static void release_handle(std::intptr_t handle);

    static constexpr std::intptr_t invalid = -1;
    std::intptr_t handle_;
    std::shared_ptr<ProcessGroup> group_;
};

// A running child with our ends of its three standard streams.
struct StartedChild {
    ChildProcess process;
    PipeEnd input;   // writing end of the child's standard input
    PipeEnd output;  // reading end of its standard output
    PipeEnd error;   // reading end of its standard error
    std::filesystem::path program;  // what was started: a bare name as found on the search path
};

// Starts `program`, in a process group (a job) of its own, with `args`, the inherited environment with `env` applied on top (the last
// value of a name wins) and the inherited working directory. A program with no directory part
// is searched for on the search path. Once the run is stopping, nothing starts: an
// `Interrupted` error. The program, the arguments and the values reach the child in native
// form, unconverted.
IoResult<StartedChild> start_child(const std::filesystem::path& program,
                                   std::span<const runner::NativeText> args,
                                   std::span<const std::pair<std::string, runner::NativeText>> env);

}  // namespace golden
