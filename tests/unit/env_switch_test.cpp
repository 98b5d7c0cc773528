#include "tool/env_switch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "unit/raised_failure.hpp"
#include "unit/scoped_env.hpp"

namespace golden {
namespace {

struct SwitchCase {
    std::string_view text;
    std::optional<bool> expected;
};

TEST(SwitchValue, Table) {
    constexpr SwitchCase cases[] = {
        {"1", true},          {"true", true},       {"TRUE", true},       {"tRuE", true},       {"yes", true},
        {"YES", true},        {"on", true},         {"On", true},         {"", false},          {"0", false},
        {"false", false},     {"False", false},     {"no", false},        {"NO", false},        {"off", false},
        {"oFF", false},       {"00", std::nullopt}, {" ", std::nullopt},  {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"2", std::nullopt},  {"-1", std::nullopt}, {"y", std::nullopt},  {"n", std::nullopt},  {"t", std::nullopt},
        {"enable", std::nullopt}, {"ja", std::nullopt}, {"\xff", std::nullopt}, {"on\n", std::nullopt},
    };
    for (const SwitchCase& c : cases) EXPECT_EQ(switch_value(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ReadSwitch, UnsetIsOffAndAnyOtherTextIsRefusedNamingTheVariableTheValueAndTheWords) {
    constexpr const char* name = "GOLDEN_UNIT_SWITCH";
    {
        const unit::ScopedEnv unset{name, std::nullopt};
        EXPECT_FALSE(read_switch(name));
    }
    {
        const unit::ScopedEnv on{name, "Yes"};
        EXPECT_TRUE(read_switch(name));
    }
    {
        const unit::ScopedEnv off{name, "off"};
        EXPECT_FALSE(read_switch(name));
    }
    const unit::ScopedEnv refused{name, "maybe"};
    EXPECT_EQ(testing::message_of([&] { (void)read_switch(name); }),
              "GOLDEN_UNIT_SWITCH is `maybe`, should be 1, true, yes or on to turn it on, or empty, 0, false, no or "
              "off to turn it off.");
}

}  // namespace
}  // namespace golden
