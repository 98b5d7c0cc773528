// The hooks of a captured run: the standard streams into the writing thread's capture buffer,
// and the dying thread's captured text out to the console before the process ends.
#pragma once

#include <memory>

namespace runner {

// While alive, std::cout, std::cerr and std::clog append to the writing thread's capture buffer
// when it has one and otherwise reach the real streams; and a terminate handler first writes the
// dying thread's captured text to the real standard output, so that it is not lost with the
// process. Install on one thread, before tests start.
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
