#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>

#include "runner/capture.hpp"
#include "runner/capture_redirect.hpp"
#include "runner/failure_hook.hpp"
#include "unit/scratch_dir.hpp"

namespace runner {
namespace {

// A helper thread's failure that nothing catches ends the process. What the test printed so
// far reaches standard output first; the failure text itself goes to standard error.
void uncaught_failure_in_a_helper(const std::string& stdout_file) {
    const int file = ::open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(file, STDOUT_FILENO);
    const CaptureRedirect redirect;
    set_thread_capture(std::make_shared<CaptureBuffer>());
    std::cout << "printed before\n";
    start_inheriting_thread([] { raise_failure("helper gave up"); }).join();
}

TEST(CaptureDeath, UncaughtFailureShowsTheOutputThenTheFailureOnStandardError) {
    // Forked, so the child writes to the file this test reads afterwards.
    GTEST_FLAG_SET(death_test_style, "fast");
    const unit::ScratchDir dir;
    const std::string stdout_file = (dir / "stdout").string();
    EXPECT_EXIT(uncaught_failure_in_a_helper(stdout_file), ::testing::KilledBySignal(SIGABRT),
                "thread '<unnamed>' \\([0-9]+\\) panicked at [^\n]*\nhelper gave up\n");
    std::stringstream shown;
    shown << std::ifstream(stdout_file).rdbuf();
    EXPECT_EQ(shown.str(), "printed before\n");
}

}  // namespace
}  // namespace runner
