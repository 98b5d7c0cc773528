// The suite's checks: each passes silently or raises one formatted failure that ends the
// test body. Every check records where it was called, so a failure points at the check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/io_error.hpp"
#include "runner/source_location.hpp"

namespace golden {

// How much of a value built from a tool's output a failure message shows: up to this, the
// value in full; past it, its first bytes in the same form and a count of the rest.
inline constexpr std::size_t message_side_limit = 64 * 1024;

// A byte sequence compared as bytes and shown as "[104, 105]". `left_out` counts the bytes
// that followed `data` in a stream cut by the output limit: such a sequence equals nothing.
struct Bytes {
    std::string_view data;
    std::uint64_t left_out = 0;
    friend bool operator==(Bytes a, Bytes b) { return a.left_out == 0 && b.left_out == 0 && a.data == b.data; }
};

// A stream of a run that the output limit cut: a failed check on it says so.
struct StreamCut {
    std::string_view stream;  // "stdout", "stderr"
    std::size_t bound;
    std::uint64_t total;  // every byte the run wrote to it
};
// "stdout was cut at the output limit of 1024 bytes (GOLDEN_OUTPUT_LIMIT); the run wrote 5000".
std::string cut_note(const StreamCut& cut);

// What a report file shows of a failed check beside its whole text: `text`, the failure in a few
// words ("stdout of list does not match tests/golden/vornik/list_empty.stdout"), and `sides`, when
// not empty, which of the two values is whose ("left: the tool's stdout, right: ..."). The
// console shows neither: its failure texts are the checks' own.
struct Reason {
    std::string text;
    std::string sides = {};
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
// As above; the left value comes from a stream, and when the output limit cut it, the message
// ends with the cut note on a line of its own.
void check_eq(Bytes left, Bytes right, const std::optional<StreamCut>& left_cut,
              runner::SourceLocation where = runner::SourceLocation::current());
// As above, and `note`, when not empty, on a line of its own at the very end.
void check_eq(Bytes left, Bytes right, const std::optional<StreamCut>& left_cut, std::string_view note,
              runner::SourceLocation where = runner::SourceLocation::current());

// As the two above, with the reason a report file gives the failure.
void check_eq(std::int32_t left, std::int32_t right, std::string_view message, const Reason& reason,
              runner::SourceLocation where = runner::SourceLocation::current());
void check_eq(Bytes left, Bytes right, const std::optional<StreamCut>& left_cut, std::string_view note,
              const Reason& reason, runner::SourceLocation where = runner::SourceLocation::current());

// "assertion failed: " and the condition's text.
void check(bool condition, std::string_view condition_text,
           runner::SourceLocation where = runner::SourceLocation::current());

// `text` must contain `marker`; otherwise `message` with its one "{}" replaced by `text` (its
// first `message_side_limit` bytes and a count of the rest, when longer), and the cut note when
// the output limit cut the stream that `text` came from.
void check_contains(std::string_view text, std::string_view marker, std::string_view message,
                    runner::SourceLocation where = runner::SourceLocation::current());
void check_contains(std::string_view text, std::string_view marker, std::string_view message,
                    const std::optional<StreamCut>& cut,
                    runner::SourceLocation where = runner::SourceLocation::current());
void check_contains(std::string_view text, std::string_view marker, std::string_view message,
                    const std::optional<StreamCut>& cut, const Reason& reason,
                    runner::SourceLocation where = runner::SourceLocation::current());

// "{step}: {error's debug rendering}".
[[noreturn]] void fail_start(std::string_view step, const runner::IoError& error,
                             runner::SourceLocation where = runner::SourceLocation::current());
// The same, with the reason a report file gives the failure.
[[noreturn]] void fail_start(std::string_view step, const runner::IoError& error, const Reason& reason,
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
