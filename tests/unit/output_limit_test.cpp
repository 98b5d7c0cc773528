/*
 * Checks how the output limit is read, first with the parser alone on raw text, then through the
 * GOLDEN_OUTPUT_LIMIT environment variable.
 */
#include "tool/output_limit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "unit/scoped_env.hpp"

namespace golden {
namespace {

// 18446744073709551615 is 2^64-1, the largest 64-bit count; one more must be refused, not wrapped
// to 0. Leading zeros do not mean octal: "0064" is 64, not 52.
TEST(OutputLimit, ValuesArePositiveDecimalByteCounts) {
    const struct {
        const char* text;
        std::optional<std::size_t> limit;
    } cases[] = {
        {"1", 1},
        {"1024", 1024},
        {"0064", 64},
        {"67108864", default_output_limit},
        {"18446744073709551615", 18446744073709551615ULL},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"0", std::nullopt},
        {"000", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"64M", std::nullopt},
        {"1e6", std::nullopt},
        {"1.5", std::nullopt},
        {"0x40", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_output_limit(c.text), c.limit);
    }
}

TEST(OutputLimit, UnsetOrEmptyIsTheDefault) {
    for (const std::optional<std::string>& value : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        const unit::ScopedEnv limit{"GOLDEN_OUTPUT_LIMIT", value};
        // The product is 67108864, the figure the parser table pairs with default_output_limit, so
        // the default is pinned as a number here.
        EXPECT_EQ(read_output_limit(), std::size_t{64} * 1024 * 1024);
    }
    const unit::ScopedEnv limit{"GOLDEN_OUTPUT_LIMIT", "0064"};
    EXPECT_EQ(read_output_limit(), 64U);
}

}  // namespace
}  // namespace golden
