// Golden text with placeholders: a golden file that a run's decoded output must match line by
// line, where what changes from run to run is written as a placeholder.
//
// In a golden line, "[..]" stands for any run of characters within the line; a path placeholder
// ("[HOME]") for any of its path's forms, with or without one separator after it, where no name
// character stands before it (whatever follows: "[HOME]-old", "[HOME].bak"); a placeholder of the
// scenario's own ("[TIME]") for any text its pattern matches there. A line holding only "..."
// stands for any number of whole lines. "[[]" stands for a literal "[" and "[...]" for a literal
// "...", so a tool's own "[..]", "[HOME]" or "..." can be written. Lines are compared as lines: a
// carriage return before a line feed, and a line break at the very end, are no part of them (a
// line that itself ends in a carriage return is written with "\r\r\n").
//
// Matching takes time linear in the output for a given golden text, and recurses nowhere:
// parts of a line between "[..]" are placed at their earliest end, each run over the sets of
// places its pieces can end at, and a block of lines between "..." lines at its earliest place,
// tried start by start while that is cheap, else found by one pass over the output.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "scenario/match_program.hpp"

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
    std::shared_ptr<const MatchProgram> pattern;
};

// The placeholders of the paths a run can print.
inline constexpr std::string_view home_placeholder = "[HOME]";  // the test's home
inline constexpr std::string_view root_placeholder = "[ROOT]";  // the project root
inline constexpr std::string_view tool_placeholder = "[TOOL]";  // the tool's path as run
inline constexpr std::string_view tmp_placeholder = "[TMP]";    // the system's temporary folder
inline constexpr std::string_view cwd_placeholder = "[CWD]";    // the suite's working directory, where the tool runs

// How far ahead one match of an own pattern is looked for (a case's capture takes at most this);
// blessing looks twice as far again while a match fills it, so that a long run is one name.
inline constexpr std::size_t own_match_limit = 256;

// The forms of the paths that stay what they are for the whole run (the temporary folder, the
// working directory, the root, the tool), worked out once before the first test: resolving their
// links asks the system about every folder on the way, and every run of every test would ask again.
struct RunPaths {
    std::vector<std::string> tmp, cwd, root, tool;

    // Those of this process now, with `tool` as the tool (a bare name as the program PATH finds).
    static RunPaths of(const std::filesystem::path& tool);
};

// The placeholders one check knows: made for a run, they match golden text against its output
// and write (redact) its output as golden text.
class Placeholders {
public:
    // The path placeholders of a run in the home `home`, with a scenario's own after them.
    static Placeholders of_run(const std::filesystem::path& home, const RunPaths& lasting,
                               std::span<const OwnPlaceholder> own = {});
    // The same, working out the lasting paths anew.
    static Placeholders of_run(const std::filesystem::path& home, const std::filesystem::path& tool,
                               std::span<const OwnPlaceholder> own = {}) {
        return of_run(home, RunPaths::of(tool), own);
    }

    // The forms in which a run can print `path`: as given, made absolute and with its links
    // resolved, each native and in slash form; none for an empty path or a root.
    static std::vector<std::string> path_forms(const std::filesystem::path& path);

    // Adds to each path's forms the spelling that steps out and back in ("/tmp/.tmpAbc/../.tmpAbc"),
    // so a path printed that way is its placeholder and not its machine's name.
    void add_parent_steps();

    // The placeholder `name` for what `pattern` (the subset of ECMAScript regular expressions in
    // match_program.hpp) matches within a line, or why it cannot be one: a name that is not
    // capitals, digits and underscores in brackets, or that is taken (by a path placeholder or
    // an own one of these, or "[..]"), and a pattern that is not of the subset or can match the
    // empty text.
    std::variant<OwnPlaceholder, std::string> own_placeholder(std::string_view name, std::string_view pattern) const;

    // These placeholders, their matches ended with MatchStopped when `check` says so.
    Placeholders stopping_when(StopCheck check) const;

    // Whether the line `actual` matches the golden line `golden`.
    bool line_matches(std::string_view golden, std::string_view actual) const;

    // Whether the text `actual` matches the golden text `golden`.
    bool text_matches(std::string_view golden, std::string_view actual) const;

    // `line` as a golden line: from left to right, each known path written as its placeholder
    // (the longest form where forms overlap, a trailing separator before the end of the name taken
    // with it), else the longest match of the first own pattern that matches there, else the
    // character, with "[" written "[[]" where it would begin a placeholder; a line of only "..."
    // is written "[...]". Own patterns run over the line itself, never over a name written.
    std::string redacted_line(std::string_view line) const;

    // `redacted_line` with its line break: "\n", or "\r\n" after a line that ends in a carriage
    // return, so that reading it back gives the line.
    std::string golden_line_of(std::string_view line) const;

    // `actual` as the golden file would hold it: each line that a golden line still matches written
    // as that golden line (its "[..]" kept), each "..." kept where the lines it stands for still
    // are, every other line redacted; lines end in a line feed. It matches `actual`, and equals the
    // golden text's lines when the two match.
    std::string golden_form(std::string_view golden, std::string_view actual) const;

    std::vector<PathPlaceholder> paths;
    std::vector<OwnPlaceholder> own;
    // Whether path text compares without regard to ASCII case (the platform's file names do).
    bool ignore_case = false;
    // Asked now and then during a long match; true ends it with MatchStopped.
    StopCheck stop;
};

// The lines of `text`, without their line breaks (see above).
std::vector<std::string_view> text_lines(std::string_view text);

// The lines of `text`, each ended by a line feed.
std::string joined_lines(std::string_view text);

}  // namespace golden
