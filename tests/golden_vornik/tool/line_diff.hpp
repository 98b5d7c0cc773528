// A line diff of an expected text against an actual one, in unified style, for messages and
// transcripts: bounded in what it compares and in what it shows, whatever the texts' sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace golden {

// Unified-style hunks of `expected` against `actual`: "-" for expected, "+" for actual, and
// `context` unchanged lines around each change; control characters escaped, and a line
// without a line break followed by "\ no line break at the end". Empty when they are equal.
std::string line_diff(std::string_view expected, std::string_view actual, std::size_t context = 3);

// How far a line diff reaches: one value, carried by the failure messages of whole outputs and
// by the transcript, so that both show a difference alike.
struct DiffOptions {
    // Unchanged lines around each change.
    std::size_t context = 3;
    // How much of each side is compared line by line, up to its last line break within it.
    std::size_t compared = 4 * 64 * 1024;
    // How much of the diff is shown, up to its last whole line within it.
    std::size_t shown = 64 * 1024;
};

// `line_diff` within `options`: a side longer than `compared` (or the actual side, when
// `actual_total` says that the bytes are the first of a longer output, up to its last whole
// line) is compared in part, and says so in a line after the diff; a longer diff is cut, with a
// line saying how many bytes were left out.
std::string bounded_line_diff(std::string_view expected, std::string_view actual, std::uint64_t actual_total,
                              const DiffOptions& options);

// `text` up to its last line break within `bound` bytes (all of it when it fits; the first
// `bound` bytes when no line ends within them).
std::string_view whole_lines_within(std::string_view text, std::size_t bound);

// The lines of `text`, each with its line feed; the last one may have none.
std::vector<std::string_view> split_lines(std::string_view text);

// "  [N bytes left out]\n", the note of a cut text.
std::string left_out_line(std::uint64_t count);

}  // namespace golden
