// The entry of every project test program. The project's tests check the suite and the runner
// with the stand-in and fakes of their own, so the user's choices for a real run are removed
// before any test starts: VORNIK_BINARY, CI (under which the suite refuses to bless), every
// GOLDEN_*, TEST_* and TESTBRIDGE_* variable, and XML_OUTPUT_FILE and NO_COLOR, which a CI system
// or build tool may have set. A test that needs one sets it itself; programs the tests start
// inherit the cleaned environment.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "unit/support/process_env.hpp"

int main(int argc, char** argv) {
    for (const std::string& name : golden::process_env_names()) {
        if (name == "VORNIK_BINARY" || name == "CI" || name == "XML_OUTPUT_FILE" || name == "NO_COLOR" ||
            name.starts_with("GOLDEN_") || name.starts_with("TEST_") || name.starts_with("TESTBRIDGE_")) {
            golden::set_process_env(name.c_str(), std::nullopt);
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
