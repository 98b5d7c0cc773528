#include "runner/capture.hpp"

#include "runner/console/terminal.hpp"
#include "runner/run_stop.hpp"

namespace runner {
namespace {

// The calling thread's buffer, through a plain pointer (see `thread_name`): made when a buffer is
// set and freed when none is.
thread_local CaptureHandle* current = nullptr;

// Keeps uncaptured writes of different threads, and the dying thread's last words, apart: the
// run's lock, which outlives every thread that prints in the run (a body holds its run, and a
// run that leaves one running is kept until the process ends). Outside any run only one thread
// prints, and nothing needs holding.
std::unique_lock<std::mutex> hold_console() {
    RunStop* const run = current_run_stop();
    return run != nullptr ? std::unique_lock{run->console_mutex()} : std::unique_lock<std::mutex>{};
}

}  // namespace

void CaptureBuffer::append(std::string_view bytes) {
    const std::lock_guard hold(mutex_);
    bytes_.append(bytes);
}

void CaptureBuffer::append_failure(std::string_view text) {
    const std::lock_guard hold(mutex_);
    failure_start_ = bytes_.size();
    bytes_.append(text);
}

std::string CaptureBuffer::take() {
    const std::lock_guard hold(mutex_);
    failure_start_ = std::string::npos;
    return std::exchange(bytes_, {});
}

CaptureBuffer::Parts CaptureBuffer::take_parts() {
    const std::lock_guard hold(mutex_);
    Parts parts{std::exchange(bytes_, {}), {}};
    // With "ab" printed and then a failure "cd", the mark is 2 and the parts are "ab" and "cd";
    // npos, for no failure, is never below the size.
    if (failure_start_ < parts.output.size()) {
        parts.failure = parts.output.substr(failure_start_);
        parts.output.resize(failure_start_);
    }
    failure_start_ = std::string::npos;
    return parts;
}

CaptureHandle thread_capture() { return current != nullptr ? *current : nullptr; }

// Keeps `current` either null or pointing at a handle that holds a buffer, so
// append_to_thread_capture needs only one null test.
void set_thread_capture(CaptureHandle capture) {
    if (!capture) {
        delete std::exchange(current, nullptr);
    } else if (current == nullptr) {
        current = new CaptureHandle(std::move(capture));
    } else {
        *current = std::move(capture);
    }
}

bool append_to_thread_capture(std::string_view bytes) {
    if (current == nullptr) return false;
    (*current)->append(bytes);
    return true;
}

void print_out(std::string_view text) {
    if (append_to_thread_capture(text)) return;
    const std::unique_lock hold = hold_console();
    (void)write_stdout(text);
}

void print_err(std::string_view text) {
    if (append_to_thread_capture(text)) return;
    const std::unique_lock hold = hold_console();
    (void)write_stderr(text);
}

void release_capture_to_console(bool failure_to_stderr) {
    const std::unique_lock hold = hold_console();
    const CaptureHandle capture = thread_capture();
    set_thread_capture(nullptr);
    if (!capture) return;
    CaptureBuffer::Parts parts = capture->take_parts();
    if (!failure_to_stderr) parts.output += parts.failure;
    (void)write_stdout(parts.output);
    (void)flush_stdout();
    if (failure_to_stderr) (void)write_stderr(parts.failure);
}

}  // namespace runner
