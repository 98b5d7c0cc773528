// Helpers shared by the fuzz targets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string_view>

#include "runner/capture.hpp"

namespace fuzz {

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A broken promise of the code under test: say which and stop, so libFuzzer keeps the input.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// While alive, failure texts go into a buffer of this thread instead of flooding standard error.
class QuietFailures {
public:
    QuietFailures() { runner::set_thread_capture(std::make_shared<runner::CaptureBuffer>()); }
    ~QuietFailures() { runner::set_thread_capture(nullptr); }
    QuietFailures(const QuietFailures&) = delete;
    QuietFailures& operator=(const QuietFailures&) = delete;
};

}  // namespace fuzz
