// The failure transcript, for a tool's maintainer: with GOLDEN_TRANSCRIPT on (1, true, yes, on),
// every run of a program appends what was started, how it ended and what it
// wrote to the running test's own output, and a standard output that differs from its golden
// file adds a line diff. The runner shows a test's output with its failure, so a failing test
// explains itself; with the variable unset nothing is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/io_error.hpp"
#include "tool/line_diff.hpp"
#include "tool/run_outcome.hpp"

namespace golden {

// How much of each stream a transcript shows (its diffs are bounded by their `DiffOptions`).
inline constexpr std::size_t transcript_stream_limit = 64 * 1024;

// Each record below is shown with the test's output when `shown` (GOLDEN_TRANSCRIPT, read once
// with the suite's settings), and kept for a build tool's outputs folder when that is set.

// Appends the block of a finished run of `invocation`; `started` is the program as started.
void record_run(const Invocation& invocation, const std::filesystem::path& started, const RunOutcome& outcome,
                bool shown);
// Appends the block of a run that did not start; returns `error` for the caller to pass on.
runner::IoError record_start_failure(const Invocation& invocation, runner::IoError error, bool shown);
// Appends the block of a run whose output could not be read to its end, and the reason: shown
// whether or not transcripts are on, since it is what there is to go on.
void record_read_failure(const Invocation& invocation, const std::filesystem::path& started,
                         const RunOutcome& outcome, const runner::IoError& reason);
// The standard-error line of a run whose output stayed open after it ended, held by processes it
// left behind: "TEST: RUN ended, but ...\n", saying whether stopping them closed it; with
// `held_outside` the holder was beyond the stop's reach (on Windows a process outside the run's
// job), and the run gave up its hold instead.
std::string held_output_line(std::string_view test, const Invocation& invocation, const std::filesystem::path& started,
                             bool stopped, bool held_outside);
// Appends the line diff of an actual standard output against the golden file `NAME.stdout`,
// when they differ, within `diff` (a side compared in part says so).
// `actual_total` counts the actual output's bytes, when the output limit cut it.
void record_stdout_diff(std::string_view golden_name, std::string_view expected, std::string_view actual,
                        const DiffOptions& diff, bool shown);
void record_stdout_diff(std::string_view golden_name, std::string_view expected, std::string_view actual,
                        std::uint64_t actual_total, const DiffOptions& diff, bool shown);

// The texts appended above, for the tests.
std::string run_block(const Invocation& invocation, const std::filesystem::path& started, const RunOutcome& outcome);
std::string start_failure_block(const Invocation& invocation, const runner::IoError& error);
// `bytes` as text, invalid UTF-8 shown lossily and control characters other than tab and line
// feed escaped, cut after `limit` bytes with a line saying how many were left out (of `total`,
// when the bytes are the first of a longer stream).
std::string stream_text(std::string_view bytes, std::size_t limit = transcript_stream_limit);
std::string stream_text(std::string_view bytes, std::uint64_t total, std::size_t limit);
// "  stdout: 12 bytes" (or "  stdout: empty") and the stream's text as `stream_text` gives it,
// within `limit` bytes; a stream the output limit cut says how much of it was kept.
std::string stream_section(std::string_view name, const ByteBuffer& bytes, std::size_t limit = transcript_stream_limit);

}  // namespace golden
