// A whole stream of a run against its golden text with placeholders (placeholders.hpp): the
// check behind `check_stdout_matches` and `check_stderr_matches`, and its blessing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "process/byte_buffer.hpp"
#include "runner/source_location.hpp"
#include "scenario/checks.hpp"
#include "scenario/placeholders.hpp"
#include "tool/line_diff.hpp"
#include "tool/tool_timeout.hpp"

namespace golden {

// One stream of a run to be checked against the golden file NAME{extension}.
struct StreamCheck {
    std::string_view golden_name;
    std::string_view stream;     // "stdout", "stderr"
    std::string_view extension;  // ".stdout", ".stderr"
    const ByteBuffer& bytes;
    bool bless;      // GOLDEN_BLESS is on and the run ended by itself (`blessable`)
    bool held_open;  // processes the run left behind held its output open
    DiffOptions diff{};  // how far a mismatch's line diff reaches (the sides are compared whole)
    // The test's time limit (GOLDEN_TOOL_TIMEOUT), which also ends a match in progress.
    std::optional<ToolTimeout> time_limit{};
};

// The stream, decoded as text, must match the golden text; otherwise the failure of
// `mismatch_message`. When blessing, the stream is written there in its golden form instead, unless the file matches it already; a stream cut by the output limit or held
// open by leftovers is refused with the reason, and the file stays as it was.
void check_stream_matches(const StreamCheck& check, const Placeholders& placeholders,
                          runner::SourceLocation where = runner::SourceLocation::current());

// The line diff of `expected` against `actual` for a failure message, with `options`' context,
// cut at its `shown` on a whole line and then "  [N more bytes of the diff, left out]\n"; empty
// when they are equal.
std::string message_diff(std::string_view expected, std::string_view actual, const DiffOptions& options);

// "NAME STREAM does not match tests/golden/vornik/NAME.EXT (- expected, + actual):" and the line
// diff of the golden text against the stream in golden form, with `check.diff`'s context and cut
// at its `shown`, and the cut note when the output limit cut the stream.
std::string mismatch_message(const StreamCheck& check, std::string_view golden_text, std::string_view actual_text,
                             const Placeholders& placeholders, const std::optional<StreamCut>& cut);

}  // namespace golden
