// Per-thread output capture: what a test prints goes into its own buffer.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace runner {

class CaptureBuffer {
public:
    // Appends `bytes`; where in the buffer they begin.
    std::size_t append(std::string_view bytes);
    std::string take();

private:
    std::mutex mutex_;
    std::string bytes_;
};

using CaptureHandle = std::shared_ptr<CaptureBuffer>;

// The calling thread's capture buffer, or null when it prints straight to the console.
CaptureHandle thread_capture();
void set_thread_capture(CaptureHandle capture);

// The runner's own print functions: to the thread's capture buffer, else to the real stream.
void print_out(std::string_view text);
void print_err(std::string_view text);

// Starts a std::thread that writes into the starting thread's capture buffer, so that what a
// test's helper threads print lands in that test's output. Threads started with std::thread
// directly print to the console.
template <class Work, class... Args>
std::thread start_inheriting_thread(Work&& work, Args&&... args) {
    return std::thread(
        [capture = thread_capture(), work = std::forward<Work>(work)](auto&&... forwarded) mutable {
            set_thread_capture(std::move(capture));
            std::invoke(work, std::forward<decltype(forwarded)>(forwarded)...);
        },
        std::forward<Args>(args)...);
}

// The hooks of a captured run. While alive, std::cout, std::cerr and std::clog append to the
// writing thread's capture buffer when it has one and otherwise reach the real streams; and a
// terminate handler first writes the dying thread's captured text to the real standard output,
// so that it is not lost with the process. Install on one thread, before tests start.
class CaptureRedirect {
public:
    CaptureRedirect();
    ~CaptureRedirect();
    CaptureRedirect(const CaptureRedirect&) = delete;
    CaptureRedirect& operator=(const CaptureRedirect&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace runner
