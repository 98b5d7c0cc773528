// The entry of every project test program. The project's tests check the suite and the runner
// with the stand-in and fakes of their own, so the user's choices for a real run are removed
// before any test starts (golden::clear_user_settings). A test that needs one sets it itself;
// programs the tests start inherit the cleaned environment.
#include <gtest/gtest.h>

#include "scenario/suite_scope.hpp"
#include "unit/support/process_env.hpp"

int main(int argc, char** argv) {
    // The suite's scope, as in the suite's own entry, for the tests that reach its layers.
    const golden::SuiteScope suite;
    golden::clear_user_settings();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
