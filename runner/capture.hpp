// Per-thread output capture: what a test prints goes into its own buffer.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace runner {

class CaptureBuffer {
public:
    void append(std::string_view bytes);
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

// While alive, std::cout and std::cerr (and their wide and C-stream-free siblings) route
// through the calling thread's capture buffer when it has one.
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
