/*
 * Checks that the hand-kept scenario tables agree with the suite's source and with the golden
 * files in the checkout, then checks the rows and bodies built from them. The table tests read
 * real files below SOURCE_ROOT, so they fail when a scenario is moved, renamed or added without
 * its row. The later tests use small scenarios of their own. They follow the settings pointer from
 * a registry row through run_body to the code that reads it, and show that a raised failure leaves
 * run_body as an exception.
 */
#include "scenario/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/failure_hook.hpp"
#include "scenario/case_discovery.hpp"

namespace golden {
namespace {

// Where each scenario's name stands in its definition in the suite's source.
std::map<std::string, NamePosition> definitions_in_source() {
    std::ifstream source{SOURCE_ROOT "/tests/golden_vornik.cpp", std::ios::binary};
    EXPECT_TRUE(source.is_open());
    std::map<std::string, NamePosition> found;
    // The pattern wants the return type, the name, empty parentheses and the opening brace on one
    // line. A definition laid out in another way isn't found and shows up as a difference in the
    // counts.
    const std::regex definition{R"(^\s*void\s+(golden_\w+)\s*\(\s*\)\s*\{)"};
    std::string line;
    for (std::size_t number = 1; std::getline(source, line); ++number) {
        std::smatch match;
        if (!std::regex_search(line, match, definition)) continue;
        // The regex position counts from 0 and the table's columns from 1. In "void golden_x() {"
        // the name is at position 5, so it starts at column 6 and, being 8 characters long, ends
        // at 14, one past its last character.
        const auto start = static_cast<std::size_t>(match.position(1)) + 1;
        found[match.str(1)] = NamePosition{{}, number, start, start + static_cast<std::size_t>(match.length(1))};
    }
    return found;
}

TEST(Registry, PositionsMatchTheSuiteSource) {
    const auto definitions = definitions_in_source();
    // Equal counts, together with the lookup of each row below, also catch a scenario that is
    // defined but has no row.
    EXPECT_EQ(definitions.size(), test_positions.size());
    for (const NamePosition& row : test_positions) {
        const auto found = definitions.find(std::string{row.name});
        ASSERT_NE(found, definitions.end()) << row.name << " has no definition";
        EXPECT_EQ(row.line, found->second.line) << row.name;
        EXPECT_EQ(row.start_col, found->second.start_col) << row.name;
        EXPECT_EQ(row.end_col, found->second.end_col) << row.name;
        EXPECT_EQ(row.end_col - row.start_col, row.name.size()) << row.name;
    }
}

TEST(Registry, PositionsAreInNameOrderWithoutRepeats) {
    ASSERT_FALSE(test_positions.empty());
    for (std::size_t i = 1; i < test_positions.size(); ++i) {
        // Strictly less rules out equal neighbours too, so one comparison proves both the order
        // and the absence of repeats.
        EXPECT_LT(test_positions[i - 1].name, test_positions[i].name);
    }
}

TEST(Registry, EachScenarioHasItsGoldenFilesRowInTheSameOrder) {
    // Both tables are indexed with the same i below, so a difference in size has to end the test
    // here.
    ASSERT_EQ(scenario_golden_files.size(), test_positions.size());
    for (std::size_t i = 0; i < test_positions.size(); ++i) {
        EXPECT_EQ("golden_" + std::string{scenario_golden_files[i].golden_name}, test_positions[i].name);
    }
}

// A renamed or removed scenario leaves its golden files behind: the checkout holds none.
TEST(Registry, EveryCheckedInGoldenFileBelongsToAScenarioAndEveryOneItReadsIsThere) {
    const std::filesystem::path dir = std::filesystem::path{SOURCE_ROOT} / "tests/golden/vornik";
    // Comparing with an empty list, rather than asking whether it is empty, makes a failure print
    // the names of the leftover files.
    EXPECT_EQ(unused_golden_files(dir, scenario_golden_files), std::vector<std::string>{});
    for (const ScenarioGoldenFiles& scenario : scenario_golden_files) {
        const std::string name{scenario.golden_name};
        EXPECT_TRUE(scenario.exit_code) << name << " compares no exit code";
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / (name + ".exitcode"))) << name;
        // The comparison works in both directions: a file the table promises but the checkout
        // lacks fails, and so does a file that exists while the table says it isn't compared.
        EXPECT_EQ(std::filesystem::is_regular_file(dir / (name + ".stdout")), scenario.stdout_file) << name;
        EXPECT_EQ(std::filesystem::is_regular_file(dir / (name + ".stderr")), scenario.stderr_file) << name;
    }
}

void passes() {}
void raises() { runner::raise_failure("boom"); }

// What the scenario below found as its settings.
thread_local const SuiteSettings* seen_settings = nullptr;
// Keeps the address, not a copy, so that a test can tell which settings object was in force.
void reads_settings() { seen_settings = &body_settings(); }

TEST(Registry, ARowCarriesItsNamesPositionAndWhatEveryScenarioShares) {
    constexpr NamePosition at{"golden_x", 12, 6, 14};
    // Being constexpr, this line also proves that a row can be built at compile time.
    constexpr runner::TestEntry row = registry_row(at, run_body<passes>);
    EXPECT_EQ(row.name, "golden_x");
    EXPECT_EQ(row.source_path, "tests\\golden_vornik.cpp");
    EXPECT_EQ(row.start_line, 12u);
    EXPECT_EQ(row.start_col, 6u);
    EXPECT_EQ(row.end_line, 12u);
    EXPECT_EQ(row.end_col, 14u);
    EXPECT_EQ(row.kind, runner::TestKind::Integration);
    EXPECT_FALSE(row.ignore);
    EXPECT_FALSE(row.ignore_message);
    EXPECT_EQ(row.should_panic.mode, runner::ShouldPanic::Mode::No);
    EXPECT_FALSE(row.expect_build_failure || row.build_only);
    EXPECT_EQ(row.context_body, &run_body<passes>);
    EXPECT_EQ(row.body, nullptr);
}

TEST(Registry, EveryRowOfTheRunIsHandedTheSuitesSettings) {
    const SuiteSettings settings;
    // The registry's case row points back at the element in this container, so the container must
    // outlive the registry and keep its elements in place.
    std::deque<FoundCase> cases(1);
    cases.front().source = {"golden_zz_case", "zz.case.md", "tests/cases/zz.case.md"};
    const std::array<runner::TestEntry, 2> scenarios{registry_row({"golden_a", 1, 6, 14}, run_body<passes>),
                                                     registry_row({"golden_b", 2, 6, 14}, run_body<raises>)};
    const SuiteRegistry registry = registry_with_cases(scenarios, cases, settings);
    ASSERT_FALSE(registry.error);
    ASSERT_EQ(registry.entries.size(), 3u);
    for (const runner::TestEntry& entry : registry.entries) {
        ASSERT_NE(entry.context_body, nullptr) << entry.name;
        if (entry.name == "golden_zz_case") {
            // A case row needs its found case as well as the settings, so its context is a
            // CaseContext holding both. A scenario row's context is the settings object itself,
            // and casting that to CaseContext would be wrong.
            const auto* handed = static_cast<const CaseContext*>(entry.context);
            EXPECT_EQ(handed->found, &cases.front());
            EXPECT_EQ(handed->settings, &settings);
        } else {
            EXPECT_EQ(entry.context, &settings) << entry.name;
        }
    }
}

TEST(RunBody, AScenarioThatEndsNormallyPasses) {
    const SuiteSettings settings;
    EXPECT_EQ(run_body<passes>(&settings), std::nullopt);
}

// The settings a body is handed are what its scenario reads, and only while it runs.
TEST(RunBody, TheScenarioReadsTheSettingsItsBodyWasHanded) {
    const SuiteSettings first;
    const SuiteSettings second;
    (void)run_body<reads_settings>(&first);
    EXPECT_EQ(seen_settings, &first);
    (void)run_body<reads_settings>(&second);
    EXPECT_EQ(seen_settings, &second);
    // After two runs no settings may remain in force, so a call from outside a body raises a
    // failure instead of returning the last ones.
    EXPECT_THROW(reads_settings(), runner::RaisedFailure);
}

TEST(RunBody, LetsARaisedFailurePassThrough) {
    const SuiteSettings settings;
    try {
        (void)run_body<raises>(&settings);
        // Reached only if run_body swallowed the failure or turned it into a return value.
        ADD_FAILURE() << "the failure did not reach the caller";
    } catch (const runner::RaisedFailure& failure) {
        EXPECT_EQ(failure.message(), "boom");
    }
}

}  // namespace
}  // namespace golden
