// The seeded start order of a shuffled run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/registry_entry.hpp"
#include "runner/run_options.hpp"

namespace runner {

// SipHash-1-3 with both key halves zero.
std::uint64_t siphash13(std::string_view bytes);

// The shuffled order of tests with these names, as their positions in `names`. The same seed
// and names always give the same order.
std::vector<std::size_t> shuffled_positions(std::uint64_t seed, std::span<const std::string_view> names);

// `tests` in the shuffled order of their names, as `name_of` gives them.
template <class Test, class NameOf>
void shuffle_order(std::uint64_t seed, std::vector<Test>& tests, NameOf name_of) {
    std::vector<std::string_view> names;
    names.reserve(tests.size());
    for (const Test& test : tests) names.push_back(name_of(test));
    std::vector<Test> shuffled;
    shuffled.reserve(tests.size());
    for (const std::size_t position : shuffled_positions(seed, names)) shuffled.push_back(tests[position]);
    tests = std::move(shuffled);
}

inline void shuffle_order(std::uint64_t seed, std::vector<TestEntry>& tests) {
    shuffle_order(seed, tests, [](const TestEntry& test) { return test.name; });
}

// The seed of a shuffled run: the given one, else the system time; none when not shuffling.
std::optional<std::uint64_t> run_seed(const RunOptions& options);

}  // namespace runner
