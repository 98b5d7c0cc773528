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

namespace golden {

// One stream of a run to be checked against the golden file NAME{extension}.
struct StreamCheck {
    std::string_view golden_name;
    std::string_view stream;     // "stdout", "stderr"
    std::string_view extension;  // ".stdout", ".stderr"
    const ByteBuffer& bytes;
    bool bless;      // GOLDEN_BLESS is on and the run ended by itself (`blessable`)
    bool held_open;  // processes the run left behind held its output open
};

// The stream, decoded as text, must match the golden text; otherwise the failure of
// `mismatch_message`. When blessing, the stream is written there in its golden form instead, unless the file matches it already; a stream cut by the output limit or held
// open by leftovers is refused with the reason, and the file stays as it was.
void check_stream_matches(const StreamCheck& check, const Placeholders& placeholders,
                          runner::SourceLocation where = runner::SourceLocation::current());

// "NAME STREAM does not match tests/golden/vornik/NAME.EXT (- expected, + actual):" and the line
// diff of the golden text against the stream in golden form, cut at `message_side_limit`, and
// the cut note when the output limit cut the stream.
std::string mismatch_message(const StreamCheck& check, std::string_view golden_text, std::string_view actual_text,
                             const Placeholders& placeholders, const std::optional<StreamCut>& cut);

}  // namespace golden
