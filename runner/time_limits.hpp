// Execution-time thresholds per test kind.
#pragma once

#include <chrono>

#include "platform/environment.hpp"
#include "runner/registry_entry.hpp"

namespace runner {

struct TimeBounds {
    std::chrono::nanoseconds warn;
    std::chrono::nanoseconds critical;
};

struct TimeLimits {
    bool ensure = false;
    TimeBounds unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
    TimeBounds integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
    TimeBounds doc_example{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};

    // The bounds for a kind; unknown tests get 60 s / 120 s.
    TimeBounds bounds_for(TestKind kind) const;
};

// Builds limits from TEST_TIME_UNIT, TEST_TIME_INTEGRATION and TEST_TIME_DOCTEST, read through
// `env`; an invalid value raises a failure on the calling thread.
TimeLimits time_limits_from_env(bool ensure, const EnvLookup& env);

}  // namespace runner
