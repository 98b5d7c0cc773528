/*
 * Finds environment variables that look like misspelled settings and writes a line to standard
 * error for each. A name outside the known list is reported when it starts with GOLDEN_ or lies
 * within two edits of the tool's variable. The edit distance serves both that test and the choice
 * of the name to suggest.
 */
#include "tool/variable_names.hpp"

#include <algorithm>
#include <array>

#include "runner/console/terminal.hpp"
#include "tool/suite_variables.hpp"

namespace golden {
namespace {

constexpr std::string_view tool_variable = "VORNIK_BINARY";

// GOLDEN_VORNIK_SUITE marks the processes of a run (process_group_posix.cpp): a suite started
// by a tool run inherits it. The others are the build's options and a test's seed.
constexpr std::array<std::string_view, 11> golden_names_not_settings = {
    "GOLDEN_VORNIK_SUITE",         "GOLDEN_BUILD_TESTS",     "GOLDEN_BUILD_BENCH",   "GOLDEN_FUZZ",
    "GOLDEN_SANITIZE",             "GOLDEN_TOOL_PLACEMENT",  "GOLDEN_PREBUILT_RUNNER",
    "GOLDEN_PREBUILT_SUITE_PARTS", "GOLDEN_PROPERTY_SEED",   "GOLDEN_SYSTEM",        "GOLDEN_PLATFORM",
};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Levenshtein distance over two short names, one row at a time.
std::size_t distance(std::string_view a, std::string_view b) {
    // Before each pass, row[j] is the distance from the characters of a taken so far to the first
    // j of b; with none taken, that is j insertions.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous row's value at j - 1, which the single row has already overwritten
        // when the replacement needs it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The cheapest of dropping a character of a, adding one of b, or replacing one, free
            // when they differ only in case: "VORNIK_BINRY" is 1 from "VORNIK_BINARY".
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (upper(a[i - 1]) == upper(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::vector<std::string_view> names_not_to_warn_of() {
    std::vector<std::string_view> names = known_variable_names();
    names.insert(names.end(), golden_names_not_settings.begin(), golden_names_not_settings.end());
    return names;
}

std::string_view nearest_name(std::string_view name, std::span<const std::string_view> known) {
    std::string_view best;
    std::size_t best_distance = static_cast<std::size_t>(-1);
    for (const std::string_view candidate : known) {
        const std::size_t d = distance(name, candidate);
        // Strictly less, so the earlier candidate wins a tie; an empty list leaves the result
        // empty.
        if (d < best_distance) {
            best = candidate;
            best_distance = d;
        }
    }
    return best;
}

std::vector<std::string> unknown_variable_lines(std::span<const std::string> set, std::span<const std::string_view> known) {
    std::vector<std::string> lines;
    for (const std::string& name : set) {
        // Exact, unlike distance: "vornik_binary" is reported at distance 0 unless the list has
        // that spelling.
        if (std::find(known.begin(), known.end(), name) != known.end()) continue;
        const bool golden_name = name.starts_with("GOLDEN_");
        const bool near_tool = distance(name, tool_variable) <= 2;
        if (!golden_name && !near_tool) continue;
        const std::string_view nearest = near_tool ? tool_variable : nearest_name(name, known);
        lines.push_back("unknown variable " + name + " is set; did you mean " + std::string{nearest} + "?");
    }
    // Makes the output independent of the order in which the names came.
    std::sort(lines.begin(), lines.end());
    return lines;
}

void warn_unknown_variables(std::span<const std::string_view> known) {
    const std::vector<std::string> names = environment_names();
    std::string text;
    for (const std::string& line : unknown_variable_lines(names, known)) text += line + "\n";
    if (!text.empty()) (void)runner::write_stderr(text);
}

}  // namespace golden
