// Makes the case files that the project's own tests run: copies of the checkout's cases, blessed
// with the stand-in into a project root of the build. The checkout's cases belong to the user,
// blessed for whatever tool they test, so the project's tests never run those.
// Usage: stand_in_case_files SUITE STAND_IN CASES_DIR ROOT; SUITE takes its project root from
// SCRATCH_PROJECT_ROOT, and the copies end up in ROOT/tests/cases.
// A copy the stand-in cannot pass even blessed (a marker it never prints, a file that is no case)
// is left out with a note: the user's case says nothing about the suite.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "process/process_group.hpp"
#include "tool/tool_command.hpp"
#include "unit/support/process_env.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view extension = ".case.md";

struct Blessing {
    bool passed = false;
    std::string output;
};

// Blesses the cases `tests` name in the suite of `root`, then runs them again unblessed: the
// copies must pass as blessed, or the test that uses them would not.
Blessing bless(const fs::path& suite, const fs::path& stand_in, const fs::path& root,
               const std::vector<std::string>& tests) {
    for (const bool blessing : {true, false}) {
        golden::ToolCommand command{suite};
        command.add_arg("-q").add_arg("--exact");
        for (const std::string& test : tests) command.add_arg(test);
        command.set_env("SCRATCH_PROJECT_ROOT", root).set_env("VORNIK_BINARY", stand_in);
        if (blessing) command.set_env("GOLDEN_BLESS", std::string{"1"});
        auto outcome = command.run_captured();
        if (!outcome) return {false, "could not start " + suite.string() + ": " + outcome.error().debug()};
        if (outcome->exit_code() != 0) {
            return {false, std::string{outcome->stdout_bytes.view()} + std::string{outcome->stderr_bytes.view()}};
        }
    }
    return {true, {}};
}

}  // namespace

int main(int argc, char** argv) {
    // The one part of the suite's scope that a tool run reaches.
    const golden::SuitePart<golden::RunProcesses> processes{golden::make_run_processes()};
    if (argc != 5) {
        std::cerr << "usage: stand_in_case_files SUITE STAND_IN CASES_DIR ROOT\n";
        return 2;
    }
    // The build's environment may hold the user's settings for a real run; a blessing must see none.
    golden::clear_user_settings();
    const fs::path suite = argv[1];
    const fs::path stand_in = argv[2];
    const fs::path checkout_cases = argv[3];
    const fs::path root = fs::absolute(fs::path{argv[4]});
    const fs::path copies = root / "tests" / "cases";
    std::error_code error;
    // Only the cases there are now: a case since removed must not linger in the copies.
    fs::remove_all(copies, error);
    if (!fs::create_directories(copies, error) && error) {
        std::cerr << "cannot make " << copies.string() << ": " << error.message() << "\n";
        return 1;
    }
    std::vector<std::pair<std::string, fs::path>> cases;  // test name, copy
    for (fs::directory_iterator it{checkout_cases, error}, end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        const std::string name = runner::path_utf8(it->path().filename());
        // A name that is not UTF-8 names no test the suite can select.
        if (!it->is_regular_file(ignored) || !name.ends_with(extension) || name.size() == extension.size() ||
            !runner::is_utf8(name)) {
            continue;
        }
        const fs::path copy = copies / it->path().filename();
        if (!fs::copy_file(it->path(), copy, fs::copy_options::overwrite_existing, error)) {
            std::cerr << "cannot copy " << it->path().string() << ": " << error.message() << "\n";
            return 1;
        }
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ignored);
        cases.emplace_back("golden_" + name.substr(0, name.size() - extension.size()), copy);
    }
    if (cases.empty()) return 0;
    std::vector<std::string> tests;
    for (const auto& [test, copy] : cases) tests.push_back(test);
    if (bless(suite, stand_in, root, tests).passed) return 0;
    // One at a time, to find the copies the stand-in cannot pass.
    for (const auto& [test, copy] : cases) {
        const Blessing alone = bless(suite, stand_in, root, {test});
        if (alone.passed) continue;
        std::cout << "note: the project's tests leave out the stand-in's copy of "
                  << runner::utf8_lossy(runner::path_utf8(copy.filename()))
                  << ", which the stand-in does not pass even blessed:\n"
                  << alone.output;
        fs::remove(copy, error);
    }
    return 0;
}
