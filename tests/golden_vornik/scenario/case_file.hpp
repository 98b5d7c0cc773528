// A case file: a check of the tool written as the console session a user would type, one file per
// case under tests/cases (NAME.case.md), read when the suite starts. docs/cases.md describes the
// form; in short, inside a ```console block:
//
//     $ vornik setup testid          a step: the command line, run by "bash -c" in the case's home
//     IDENTITY	STATUS                 the step's whole standard output, line by line
//     ? stderr                        what follows is its whole standard error
//     READY:[ID]
//     ? status 2                      its exit status (0 when absent)
//     ? stderr contains READY:        only a marker: the stream must contain it, and is not
//                                     compared whole
//     ? placeholder [TIME] \d+:\d+    before a block's first step: a placeholder of the case's own
//     ? capture [ID] [a-z0-9]+        ... or a capture: the value the first step showing [ID] prints
//                                     there, which every later step must show again
//
// An output line that starts with '$', '?' or '\' is written with a '\' in front. Everything
// outside ```console blocks is prose, never read. Parsing is one pass over the lines, and its
// errors are values with the line and column they stand at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace golden {

// What names a case file: the extension, and the folder under the project root that holds them.
inline constexpr std::string_view case_extension = ".case.md";
inline constexpr std::string_view cases_folder = "tests/cases";

// A place in a case file: 1-based line, and 1-based column counted in characters.
struct CasePlace {
    std::size_t line = 0;
    std::size_t column = 0;
    friend bool operator==(const CasePlace&, const CasePlace&) = default;
};

// What a step shows on one stream: its whole text (a golden text with placeholders, one entry
// per line, escapes taken off), or only markers it must contain.
struct ExpectedStream {
    std::vector<std::string> lines;
    std::vector<std::string> markers;  // when not empty, the stream is not compared whole
    std::size_t first_line = 0;        // the file's line of its first output line or marker, 0 for none
    std::vector<std::size_t> line_numbers;  // the file's line of each of `lines`
    bool by_markers() const { return !markers.empty(); }
    friend bool operator==(const ExpectedStream&, const ExpectedStream&) = default;
};

struct CaseStep {
    std::string command;  // as written after "$ "
    CasePlace at;         // the "$"
    std::optional<std::int32_t> status;  // as written; absent means 0
    ExpectedStream out;
    ExpectedStream err;
    // The bytes of the file after the step's line up to the next step or the block's end: what
    // blessing rewrites, and the line break the step's line ends with.
    std::size_t body_begin = 0;
    std::size_t body_end = 0;
    std::string line_break = "\n";
    friend bool operator==(const CaseStep&, const CaseStep&) = default;
};

// A placeholder or a capture the case declares.
struct CaseDeclaration {
    enum class Kind { Placeholder, Capture };
    Kind kind = Kind::Placeholder;
    std::string name;  // "[ID]"
    std::string pattern;
    CasePlace at;  // the "?"
    friend bool operator==(const CaseDeclaration&, const CaseDeclaration&) = default;
};

struct CaseFile {
    std::vector<CaseDeclaration> declarations;  // in the file's order
    std::vector<CaseStep> steps;
    friend bool operator==(const CaseFile&, const CaseFile&) = default;
};

struct CaseError {
    CasePlace at;
    std::string what;
    friend bool operator==(const CaseError&, const CaseError&) = default;
};

// A declared pattern is at most this long: the regular expression library compiles a pattern
// with a recursion per part, so a longer one from a file could exhaust the stack.
inline constexpr std::size_t case_pattern_limit = 256;
// And a run of digits in it at most this long: the library reads a number without a bound.
inline constexpr std::size_t case_pattern_digits = 6;

// The case `text` holds, or the first reason it is not one. Without `compile_patterns`, the
// declared patterns are not compiled, so one that does not compile or matches the empty text is
// not found: for a quick look at a file's steps (the listing at start).
std::variant<CaseFile, CaseError> parse_case(std::string_view text, bool compile_patterns = true);

// "FILE:LINE:COLUMN: WHAT", with FILE as shown (slash form, relative to the project root).
std::string case_error_text(std::string_view shown_file, const CaseError& error);

// An output line as a step's body holds it: with a '\' in front when it starts with '$', '?' or
// '\', or could be taken for a block's closing fence.
std::string escaped_output_line(std::string_view line);

}  // namespace golden
