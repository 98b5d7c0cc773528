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
    void append(std::string_view bytes);
    // Appends the first piece of a failure's text and remembers where it begins: everything
    // from there on is that failure's, until the next one.
    void append_failure(std::string_view text);
    std::string take();

    // What `take` gives, cut where the latest failure's text begins.
    struct Parts {
        std::string output;   // what came before the failure
        std::string failure;  // its text and what followed; empty when no failure was appended
    };
    Parts take_parts();

private:
    std::mutex mutex_;
    std::string bytes_;
    std::size_t failure_start_ = std::string::npos;
};

using CaptureHandle = std::shared_ptr<CaptureBuffer>;

// The calling thread's capture buffer, or null when it prints straight to the console.
CaptureHandle thread_capture();
void set_thread_capture(CaptureHandle capture);

// Appends to the calling thread's capture buffer; false, writing nothing, when it has none.
bool append_to_thread_capture(std::string_view bytes);

// The runner's own print functions: to the thread's capture buffer, else to the real stream.
void print_out(std::string_view text);
void print_err(std::string_view text);

// For a thread that is ending the process: stops its capture and writes what the buffer holds
// to the real standard output, and, when `failure_to_stderr`, the latest failure's text to
// standard error instead. In one piece, apart from what other threads print uncaptured.
void release_capture_to_console(bool failure_to_stderr);

// Starts a std::thread that writes into the starting thread's capture buffer, so that what a
// test's helper threads print lands in that test's output. Threads started with std::thread
// directly print to the console.
template <class Work, class... Args>
std::thread start_inheriting_thread(Work&& work, Args&&... args) {
    return std::thread(
        [capture = thread_capture(), work = std::forward<Work>(work)](auto&&... forwarded) mutable {
            set_thread_capture(std::move(capture));
            // The thread's hold on the buffer ends with its work, also when that throws.
            struct Release {
                Release() = default;
                Release(const Release&) = delete;
                Release& operator=(const Release&) = delete;
                ~Release() { set_thread_capture(nullptr); }
            } const release;
            std::invoke(work, std::forward<decltype(forwarded)>(forwarded)...);
        },
        std::forward<Args>(args)...);
}

}  // namespace runner
