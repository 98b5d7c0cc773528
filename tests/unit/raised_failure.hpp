// Runs an action that should raise a failure and hands back the failure, with the hook's text
// kept out of the test log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "runner/capture.hpp"
#include "runner/failure_hook.hpp"
#include "runner/source_location.hpp"

namespace golden::testing {

template <class Action>
std::optional<runner::RaisedFailure> raised_by(Action&& action) {
    const runner::CaptureHandle previous = runner::thread_capture();
    runner::set_thread_capture(std::make_shared<runner::CaptureBuffer>());
    std::optional<runner::RaisedFailure> failure;
    try {
        action();
    } catch (const runner::RaisedFailure& raised) {
        failure = raised;
    }
    runner::set_thread_capture(previous);
    return failure;
}

// The message of the failure `action` raises, or a test failure when it raises none.
template <class Action>
std::string message_of(Action&& action) {
    const auto failure = raised_by(std::forward<Action>(action));
    if (!failure) {
        ADD_FAILURE() << "expected a raised failure";
        return {};
    }
    return failure->message();
}

}  // namespace golden::testing
