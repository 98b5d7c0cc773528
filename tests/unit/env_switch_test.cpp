/*
 * Checks that read_switch turns an environment variable into a bool and raises a failure quoting
 * the variable and its value for unknown text.
 */
#include "tool/env_switch.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "unit/raised_failure.hpp"
#include "unit/scoped_env.hpp"

namespace golden {
namespace {

TEST(ReadSwitch, UnsetIsOffAndAnyOtherTextIsRefusedNamingTheVariableTheValueAndTheWords) {
    constexpr const char* name = "GOLDEN_UNIT_SWITCH";
    {
        const unit::ScopedEnv unset{name, std::nullopt};
        EXPECT_FALSE(read_switch(name));
    }
    {
        // The capital letter matters: the failure text lists the words in lower case, yet this
        // spelling is accepted too.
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
