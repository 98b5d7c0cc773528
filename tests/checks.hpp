// The suite's checks: each passes silently or raises one formatted failure that ends the
// test body. Every check records where it was called, so a failure points at the check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "os/io_error.hpp"
#include "source_location.hpp"

namespace golden {

// A byte sequence compared as bytes and shown as "[104, 105]".
struct Bytes {
    std::string_view data;
    friend bool operator==(Bytes, Bytes) = default;
};

// Debug renderings of compared values.
std::string debug_rendering(std::int32_t value);
std::string debug_rendering(Bytes bytes);

// "assertion `left == right` failed[: message]\n  left: ..\n right: ..". The left value is the
// actual one, the right the expected one.
void check_eq(std::int32_t left, std::int32_t right, std::string_view message,
              runner::SourceLocation where = runner::SourceLocation::current());
void check_eq(std::int32_t left, std::int32_t right,
              runner::SourceLocation where = runner::SourceLocation::current());
void check_eq(Bytes left, Bytes right, std::string_view message,
              runner::SourceLocation where = runner::SourceLocation::current());
void check_eq(Bytes left, Bytes right, runner::SourceLocation where = runner::SourceLocation::current());

// "assertion failed: " and the condition's text.
void check(bool condition, std::string_view condition_text,
           runner::SourceLocation where = runner::SourceLocation::current());

// `text` must contain `marker`; otherwise `message` with its one "{}" replaced by `text`.
void check_contains(std::string_view text, std::string_view marker, std::string_view message,
                    runner::SourceLocation where = runner::SourceLocation::current());

// "{step}: {error's debug rendering}".
[[noreturn]] void fail_start(std::string_view step, const runner::IoError& error,
                             runner::SourceLocation where = runner::SourceLocation::current());
// "called `Result::unwrap()` on an `Err` value: {error_debug}".
[[noreturn]] void fail_unwrap(std::string_view error_debug,
                              runner::SourceLocation where = runner::SourceLocation::current());

// The value of a run that had to start, or the start failure named by `step`.
template <class T>
T started(runner::IoResult<T>&& result, std::string_view step,
          runner::SourceLocation where = runner::SourceLocation::current()) {
    if (!result) fail_start(step, result.error(), where);
    return std::move(result.value());
}

// The value, or the unwrap failure with the error's debug rendering.
template <class T>
T unwrap(runner::IoResult<T>&& result, runner::SourceLocation where = runner::SourceLocation::current()) {
    if (!result) fail_unwrap(result.error().debug(), where);
    return std::move(result.value());
}

inline void unwrap(runner::IoStatus status, runner::SourceLocation where = runner::SourceLocation::current()) {
    if (!status) fail_unwrap(status.error().debug(), where);
}

}  // namespace golden
