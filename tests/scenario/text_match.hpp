// Golden text with placeholders: a golden file that a run's decoded output must match line by
// line, where what changes from run to run is written as a placeholder.
//
// In a golden line, "[..]" stands for any run of characters within the line; a path placeholder
// ("[HOME]") for any of its path's forms, where the path begins and ends at a path boundary (not
// inside a longer name); a placeholder of the scenario's own ("[TIME]") for what its pattern
// matches there. A line holding only "..." stands for any number of whole lines. Lines are
// compared as lines: a carriage return before a line feed, and a line break at the very end, are
// no part of them.
#pragma once

#include <cstddef>
#include <regex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace golden {

// A path a run can print, by its placeholder ("[HOME]") and every form in which it can appear
// (on Windows the native and the slash form).
struct PathPlaceholder {
    std::string name;
    std::vector<std::string> forms;
};

// A placeholder of a scenario's own: `name` ("[TIME]") stands for what `pattern` matches.
struct OwnPlaceholder {
    std::string name;
    std::regex pattern;
};

struct Placeholders {
    std::vector<PathPlaceholder> paths;
    std::vector<OwnPlaceholder> own;
};

// The placeholder `name` for what the ECMAScript regular expression `pattern` matches within a
// line, or why it cannot be one: a name that is not capitals, digits and underscores in
// brackets, or that is taken (by a path placeholder, one of `taken`, or "[..]"), and a pattern
// that does not compile or matches the empty text.
std::variant<OwnPlaceholder, std::string> own_placeholder(std::string_view name, std::string_view pattern,
                                                          const Placeholders& taken);

// The lines of `text`, without their line breaks (see above).
std::vector<std::string_view> text_lines(std::string_view text);

// Whether the line `actual` matches the golden line `golden`.
bool line_matches(std::string_view golden, std::string_view actual, const Placeholders& placeholders);

// Whether the text `actual` matches the golden text `golden`.
bool text_matches(std::string_view golden, std::string_view actual, const Placeholders& placeholders);

// `line` with each known path, and then each match of a scenario's own pattern, written as its
// placeholder; where path forms overlap the longest is taken.
std::string redacted_line(std::string_view line, const Placeholders& placeholders);

// `actual` as the golden file would hold it: each line that a golden line still matches written
// as that golden line (its "[..]" kept), each "..." kept where the lines it stands for still
// are, every other line redacted; lines end in a line feed. It matches `actual`, and equals the
// golden text's lines when the two match.
std::string golden_form(std::string_view golden, std::string_view actual, const Placeholders& placeholders);

// The lines of `text`, each ended by a line feed.
std::string joined_lines(std::string_view text);

}  // namespace golden
