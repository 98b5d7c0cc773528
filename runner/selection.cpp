#include "selection.hpp"

#include <algorithm>
#include <string>

namespace runner {
namespace {

bool matches(std::string_view name, const std::string& pattern, bool exact) {
    return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

bool matches_any(std::string_view name, const std::vector<std::string>& patterns, bool exact) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return matches(name, pattern, exact); });
}

}  // namespace

std::vector<TestEntry> select_tests(const RunOptions& options, std::span<const TestEntry> registry) {
    std::vector<TestEntry> selected;
    selected.reserve(registry.size());
    for (const TestEntry& entry : registry) {
        if (!options.filters.empty() && !matches_any(entry.name, options.filters, options.exact)) continue;
        if (!options.skip.empty() && matches_any(entry.name, options.skip, options.exact)) continue;
        if (options.exclude_should_panic && entry.should_panic.mode != ShouldPanic::Mode::No) continue;
        if (options.ignored_mode == IgnoredMode::Only && !entry.ignore) continue;
        selected.push_back(entry);
        if (options.ignored_mode != IgnoredMode::No) selected.back().ignore = false;
    }
    return selected;
}

}  // namespace runner
