// The texts the report files share: one escaping for every text a file holds, and a failure's
// reason and whole text as dashboards show them. Standard output's forms use none of this.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// `bytes` as every text of a report file shows it: decoded as UTF-8 (U+FFFD for each ill-formed
// part), each control character but tab and line feed escaped as the console and the transcript
// escape it ("\u{1b}", "\r"), and the two non-characters XML refuses (U+FFFE, U+FFFF) as U+FFFD.
std::string report_text(std::string_view bytes);

// A failure in a few words: the reason its check gave (its first line), else the message's first
// line without the assertion's own wording ("exit code mismatch for setup", not "assertion `left
// == right` failed: exit code mismatch for setup").
std::string failure_reason(std::string_view reason, std::string_view message);

// A failure's whole text: its message; then the reason's further lines, which say whose each
// compared value is; then, for a byte comparison, both sides decoded ("left as text:"). Through
// `report_text`.
std::string failure_details(std::string_view reason, std::string_view message);

}  // namespace runner
