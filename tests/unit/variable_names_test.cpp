// Misspelt settings are named with the name they were likely meant to be.
#include "tool/variable_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace golden {
namespace {

TEST(VariableNames, UnknownGoldenNamesAndNearMissesOfTheToolAreNamedWithTheNearestKnownName) {
    // Only four of these ten names may produce a line. A correctly spelt VORNIK_BINARY beside the
    // misspelt ones does not silence them.
    const std::vector<std::string> set = {"PATH",        "HOME",          "GOLDEN_BLES",   "VORNIK_BINAY", "GOLDEN_BLESS",
                                          "vornik_binary", "GOLDEN_TRANSCIPT", "VORNIK_BINARY", "VORNIK_HOME",
                                          "GOLDEN_RETRIES"};
    // The whole vector is compared, so order matters: the lines come sorted by name, not in the
    // order of the input, with capitals before the lowercase vornik_binary.
    EXPECT_EQ(unknown_variable_lines(set, names_not_to_warn_of()),
              (std::vector<std::string>{
                  "unknown variable GOLDEN_BLES is set; did you mean GOLDEN_BLESS?",
                  "unknown variable GOLDEN_TRANSCIPT is set; did you mean GOLDEN_TRANSCRIPT?",
                  "unknown variable VORNIK_BINAY is set; did you mean VORNIK_BINARY?",
                  "unknown variable vornik_binary is set; did you mean VORNIK_BINARY?",
              }));
    EXPECT_TRUE(unknown_variable_lines(std::vector<std::string>{"GOLDEN_BLESS", "PATH"}, names_not_to_warn_of()).empty());
    // One letter is missing here, and the lookup returns the bare name without the sentence around
    // it.
    EXPECT_EQ(nearest_name("GOLDEN_TOOL_TIMOUT", names_not_to_warn_of()), "GOLDEN_TOOL_TIMEOUT");
}

}  // namespace
}  // namespace golden
