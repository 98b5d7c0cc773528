/*
 * Runs select_tests over small hand-built registries and compares what comes back, order included.
 * The first test goes through a table of filters, skips and exact matching with every other option
 * at its default. The second keeps one RunOptions value and changes it step by step, so each check
 * depends on the settings made before it.
 */
#include "runner/selection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runner {
namespace {

TestEntry named(std::string_view name, bool ignore = false, ShouldPanic should_panic = {}) {
    TestEntry entry;
    entry.name = name;
    entry.ignore = ignore;
    entry.should_panic = should_panic;
    return entry;
}

// The expected selections keep this order, not that of the filters: {"stop", "setup"} still gives
// golden_setup first, because it stands before the stop entries here.
const std::vector<TestEntry> registry = {
    named("golden_cleanup_session_empty"),
    named("golden_deliver"),
    named("golden_deliver_no_target"),
    named("golden_list_empty"),
    named("golden_session_resume_empty"),
    named("golden_setup"),
    named("golden_stop_all"),
    named("golden_stop_nonexistent"),
    named("golden_unknown_cmd"),
};

// A space follows the last name too, so expected strings end in one and an empty selection gives
// an empty string.
std::string names_of(const std::vector<TestEntry>& entries) {
    std::string names;
    for (const auto& entry : entries) names += std::string(entry.name) + " ";
    return names;
}

TEST(SelectTests, FiltersSkipsAndExactness) {
    // Without `exact` a filter or skip matches part of a name; with it the whole name must be
    // equal, so "deliver" selects nothing. In the case that skips golden_setup, 13 is the length
    // of that name, 12, plus its space.
    const struct {
        std::vector<std::string> filters;
        std::vector<std::string> skip;
        bool exact;
        std::string expected;
    } cases[] = {
        {{}, {}, false, names_of(registry)},
        {{"deliver"}, {}, false, "golden_deliver golden_deliver_no_target "},
        {{"golden_deliver"}, {}, true, "golden_deliver "},
        {{"deliver"}, {}, true, ""},
        {{"stop", "setup"}, {}, false, "golden_setup golden_stop_all golden_stop_nonexistent "},
        {{"setup", "stop"}, {"all"}, false, "golden_setup golden_stop_nonexistent "},
        {{}, {"empty"}, false,
         "golden_deliver golden_deliver_no_target golden_setup golden_stop_all golden_stop_nonexistent "
         "golden_unknown_cmd "},
        {{}, {"empty", "stop"}, false, "golden_deliver golden_deliver_no_target golden_setup golden_unknown_cmd "},
        {{}, {"golden_setup"}, true, names_of(registry).replace(names_of(registry).find("golden_setup "), 13, "")},
        {{""}, {}, false, names_of(registry)},
        {{"--list"}, {}, false, ""},
        {{"DELIVER"}, {}, false, ""},
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.filters = c.filters;
        options.skip = c.skip;
        options.exact = c.exact;
        EXPECT_EQ(names_of(select_tests(options, registry)), c.expected)
            << "filters " << ::testing::PrintToString(c.filters) << " skip " << ::testing::PrintToString(c.skip);
    }
}

TEST(SelectTests, IgnoredModesAndShouldPanic) {
    const std::vector<TestEntry> mixed = {
        named("plain"),
        named("ignored", true),
        named("panics", false, {ShouldPanic::Mode::Yes}),
        named("panics_with", true, {ShouldPanic::Mode::YesWithText, "x"}),
    };
    RunOptions options;
    auto selected = select_tests(options, mixed);
    ASSERT_EQ(selected.size(), 4u);
    EXPECT_TRUE(selected[1].ignore);  // left for the run to report as ignored

    // Include returns the same four entries with `ignore` cleared, so the run no longer sees them
    // as ignored.
    options.ignored_mode = IgnoredMode::Include;
    selected = select_tests(options, mixed);
    ASSERT_EQ(selected.size(), 4u);
    for (const auto& entry : selected) EXPECT_FALSE(entry.ignore) << entry.name;

    options.ignored_mode = IgnoredMode::Only;
    selected = select_tests(options, mixed);
    EXPECT_EQ(names_of(selected), "ignored panics_with ");
    for (const auto& entry : selected) EXPECT_FALSE(entry.ignore) << entry.name;

    // The exclusion adds to Only, which is still set: of "ignored" and "panics_with", the second
    // drops out.
    options.exclude_should_panic = true;
    EXPECT_EQ(names_of(select_tests(options, mixed)), "ignored ");
    options.ignored_mode = IgnoredMode::No;
    EXPECT_EQ(names_of(select_tests(options, mixed)), "plain ignored ");
}

}  // namespace
}  // namespace runner
