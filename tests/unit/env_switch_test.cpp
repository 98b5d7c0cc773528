/*
 * Checks how read_switch turns the text of an environment variable into on or off, setting the
 * variable through a ScopedEnv in a block of its own for each accepted value.
 */
#include "tool/env_switch.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "unit/raised_failure.hpp"
#include "unit/scoped_env.hpp"

namespace golden {
namespace {

TEST(ReadSwitch, UnsetIsOffAndAnyOtherTextIsRefusedNamingTheVariableTheValueAndTheWords) {
    // A listed variable: the reader refuses to read one without its row.
    constexpr const char* name = "GOLDEN_TRANSCRIPT";
    {
        const unit::ScopedEnv unset{name, std::nullopt};
        EXPECT_FALSE(read_switch(name));
    }
    {
        // The capital letter matters: the message below lists the word as "yes", so this shows
        // that case is ignored.
        const unit::ScopedEnv on{name, "Yes"};
        EXPECT_TRUE(read_switch(name));
    }
    {
        const unit::ScopedEnv off{name, "off"};
        EXPECT_FALSE(read_switch(name));
    }
    const unit::ScopedEnv refused{name, "maybe"};
    EXPECT_EQ(testing::message_of([&] { (void)read_switch(name); }),
              "GOLDEN_TRANSCRIPT is `maybe`, should be 1, true, yes or on to turn it on, or empty, 0, false, no or "
              "off to turn it off.");
}

}  // namespace
}  // namespace golden
