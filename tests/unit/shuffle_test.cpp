/*
 * Pins down the seeded test order from the hash up: first the hash against fixed values, then the
 * orders and positions a seed yields, then the choice of the seed itself. The order checks share
 * one list of names, fed either to shuffle_order as entries or to shuffled_positions as plain
 * names. Known seeds must keep giving the same orders, so a change to the hash or the shuffle
 * shows up here.
 */
#include "runner/shuffle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runner/execution.hpp"

namespace runner {
namespace {

TEST(SipHash13, MatchesReferenceValues) {
    // Computed once with an independent implementation of SipHash-1-3, keys zero.
    const struct {
        // A string with its own length, since the last case starts with a zero byte. SipHash reads
        // eight-byte words, so lengths 7, 8 and 15 fall on either side of a word's end.
        std::string bytes;
        std::uint64_t hash;
    } cases[] = {
        {"", 0xd1fba762150c532c},
        {"a", 0x407448d2b89b1813},
        {"abcdefg", 0x6db12aae9070f506},
        {"abcdefgh", 0x3f7b849c0b8e35ea},
        {"The quick brown fox jumps over the lazy dog", 0x8df676d3d00c451e},
        {std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e", 15), 0xf30eb725bb91c9ea},
    };
    for (const auto& c : cases) EXPECT_EQ(siphash13(c.bytes), c.hash) << c.bytes;
}

// Adding or removing a name also means changing both known orders and the list of positions 0 to 8
// below.
const std::vector<std::string_view> nine_names = {
    "golden_cleanup_session_empty", "golden_deliver",     "golden_deliver_no_target",
    "golden_list_empty",            "golden_session_resume_empty", "golden_setup",
    "golden_stop_all",              "golden_stop_nonexistent",     "golden_unknown_cmd",
};

// Gives each entry only a name, shuffles the entries in place, then reads the names back in their
// new order.
std::vector<std::string_view> shuffled_names(std::uint64_t seed) {
    std::vector<TestEntry> tests;
    for (const auto name : nine_names) {
        tests.emplace_back();
        tests.back().name = name;
    }
    shuffle_order(seed, tests);
    std::vector<std::string_view> names;
    for (const auto& test : tests) names.push_back(test.name);
    return names;
}

TEST(ShuffleOrder, KnownSeedsGiveKnownOrders) {
    // As positions in nine_names, this order is 5, 4, 6, 3, 1, 0, 8, 7, 2.
    EXPECT_EQ(shuffled_names(1), (std::vector<std::string_view>{
                                     "golden_setup", "golden_session_resume_empty", "golden_stop_all",
                                     "golden_list_empty", "golden_deliver", "golden_cleanup_session_empty",
                                     "golden_unknown_cmd", "golden_stop_nonexistent", "golden_deliver_no_target"}));
    EXPECT_EQ(shuffled_names(42), (std::vector<std::string_view>{
                                      "golden_deliver", "golden_setup", "golden_deliver_no_target",
                                      "golden_unknown_cmd", "golden_session_resume_empty", "golden_stop_all",
                                      "golden_cleanup_session_empty", "golden_stop_nonexistent",
                                      "golden_list_empty"}));
}

TEST(ShuffleOrder, DegenerateListsAndPermutation) {
    EXPECT_TRUE(shuffled_positions(7, {}).empty());
    const std::vector<std::string_view> one = {"only"};
    EXPECT_EQ(shuffled_positions(7, one), std::vector<std::size_t>{0});
    // Every position appears exactly once, whatever the seed.
    for (const std::uint64_t seed : {0ull, 1ull, 0xffffffffffffffffull}) {
        auto order = shuffled_positions(seed, nine_names);
        // Sorting drops the seed's order, so a repeated or lost position shows as a mismatch with
        // 0 to 8.
        std::sort(order.begin(), order.end());
        EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    }
}

// The steps build on one options object, so their order matters: the flag set midway is still on
// when the seed is cleared.
TEST(RunSeed, GivenSeedWinsAndShuffleFlagTakesTheClock) {
    RunOptions options;
    EXPECT_EQ(run_seed(options), std::nullopt);
    options.shuffle_seed = 42;
    EXPECT_EQ(run_seed(options), 42u);
    options.shuffle = true;
    EXPECT_EQ(run_seed(options), 42u);
    options.shuffle_seed.reset();
    // The chosen value can't be known ahead, so only its presence is checked.
    EXPECT_NE(run_seed(options), std::nullopt);
}

}  // namespace
}  // namespace runner
