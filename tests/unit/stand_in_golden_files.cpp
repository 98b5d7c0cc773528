// Makes the golden files that the project's own tests run the suite against: the stand-in's
// outputs, blessed into a directory of the build. The checkout's own golden files are the user's,
// blessed for whatever tool they test, so the project's tests never read them.
// Usage: stand_in_golden_files SUITE STAND_IN GOLDEN_DIR; SUITE is a suite whose project root
// holds GOLDEN_DIR.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "process/process_group.hpp"
#include "tool/tool_command.hpp"
#include "unit/support/process_env.hpp"

int main(int argc, char** argv) {
    // The one part of the suite's scope that a tool run reaches.
    const golden::SuitePart<golden::RunProcesses> processes{golden::make_run_processes()};
    namespace fs = std::filesystem;
    if (argc != 4) {
        std::cerr << "usage: stand_in_golden_files SUITE STAND_IN GOLDEN_DIR\n";
        return 2;
    }
    // The build's environment may hold the user's settings for a real run; a blessing must see none.
    golden::clear_user_settings();
    const fs::path golden_dir = argv[3];
    std::error_code error;
    // Only what the scenarios read now: a file of a scenario since removed would be reported unused.
    fs::remove_all(golden_dir, error);
    if (!fs::create_directories(golden_dir, error) && error) {
        std::cerr << "cannot make " << golden_dir.string() << ": " << error.message() << "\n";
        return 1;
    }
    golden::ToolCommand suite{fs::path{argv[1]}};
    suite.add_arg("-q").set_env("GOLDEN_BLESS", std::string{"1"}).set_env("VORNIK_BINARY", fs::path{argv[2]});
    auto outcome = suite.run_captured();
    if (!outcome) {
        std::cerr << "could not start " << argv[1] << ": " << outcome.error().debug() << "\n";
        return 1;
    }
    if (outcome->exit_code() != 0) {
        std::cerr << "blessing the stand-in's golden files failed:\n"
                  << outcome->stdout_bytes.view() << outcome->stderr_bytes.view();
        return 1;
    }
    return 0;
}
