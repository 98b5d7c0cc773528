/*
 * Filters a registry by name and kind, and words a warning when the filters or skip patterns
 * emptied the result. Selection works on copies, so the registry is never changed. The warning is
 * found by matching and selecting again with some options taken away, so it follows the same rules
 * as the selection itself.
 */
#include "runner/selection.hpp"

#include <algorithm>
#include <string>

namespace runner {
namespace {

// Matching is case-sensitive. Without `exact`, `io` matches `audio::play`, and an empty pattern
// matches every name.
bool matches(std::string_view name, const std::string& pattern, bool exact) {
    return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

// False for an empty list, so select_tests checks for empty filters first; otherwise a run without
// filters would select nothing.
bool matches_any(std::string_view name, const std::vector<std::string>& patterns, bool exact) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return matches(name, pattern, exact); });
}

// "`a`" or "`a`, `b`".
std::string listed(const std::vector<std::string>& patterns) {
    std::string text;
    for (const std::string& pattern : patterns) text += (text.empty() ? "`" : ", `") + pattern + "`";
    return text;
}

}  // namespace

std::optional<std::string> nothing_selected(const RunOptions& options, std::span<const TestEntry> registry) {
    if (registry.empty() || !select_tests(options, registry).empty()) return std::nullopt;
    const std::string exactly = options.exact ? " exactly (--exact)" : "";
    // Looks at the filters alone, so they are blamed first even when skip patterns are given too.
    const bool any_filtered = std::any_of(registry.begin(), registry.end(), [&](const TestEntry& entry) {
        return options.filters.empty() || matches_any(entry.name, options.filters, options.exact);
    });
    if (!any_filtered) {
        return "warning: no test matches " + std::string(options.filters.size() == 1 ? "the filter " : "the filters ") +
               listed(options.filters) + exactly + "\n";
    }
    if (!options.skip.empty()) {
        const RunOptions without_skip = [&] {
            RunOptions copy = options;
            copy.skip.clear();
            return copy;
        }();
        // Something selected once the skips are gone means that the skips emptied the run.
        if (!select_tests(without_skip, registry).empty()) {
            return "warning: --skip " + listed(options.skip) + exactly + " leaves no test\n";
        }
    }
    // What remains is the choice of kind (--ignored, --exclude-should-panic), not a filter.
    return std::nullopt;
}

std::vector<TestEntry> select_tests(const RunOptions& options, std::span<const TestEntry> registry) {
    std::vector<TestEntry> selected;
    selected.reserve(registry.size());
    for (const TestEntry& entry : registry) {
        if (!options.filters.empty() && !matches_any(entry.name, options.filters, options.exact)) continue;
        if (!options.skip.empty() && matches_any(entry.name, options.skip, options.exact)) continue;
        if (options.exclude_should_panic && entry.should_panic.mode != ShouldPanic::Mode::No) continue;
        if (options.ignored_mode == IgnoredMode::Only && !entry.ignore) continue;
        selected.push_back(entry);
        // Only the copy's flag is cleared, so a test picked by the mode no longer counts as
        // ignored while its registry entry still does.
        if (options.ignored_mode != IgnoredMode::No) selected.back().ignore = false;
    }
    return selected;
}

}  // namespace runner
