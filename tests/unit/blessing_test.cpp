// What blessing may keep and who may write: the pieces below the end-to-end tests
// (blessing_e2e_posix_test), which see them through whole runs.
#include "scenario/blessing.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_thread.hpp"
#include "runner/execution.hpp"
#include "runner/failure_hook.hpp"
#include "scenario/golden_files.hpp"
#include "unit/raised_failure.hpp"

namespace golden {
namespace {

using testing::message_of;
using testing::raised_by;

TEST(Blessable, OnlyARunThatEndedByItselfWithAnExitCode) {
    struct Case {
        std::optional<int> code;
        std::optional<int> signal;
        StoppedBy stopped;
        bool blessable;
        std::optional<std::uint32_t> system_status = std::nullopt;
    };
    const std::vector<Case> cases{
        {0, std::nullopt, StoppedBy::none, true},
        {3, std::nullopt, StoppedBy::none, true},
        // The tool ended by itself; what it left holding its output was stopped afterwards.
        {1, std::nullopt, StoppedBy::held_output, true},
        {std::nullopt, 9, StoppedBy::none, false},
        {143, std::nullopt, StoppedBy::interruption, false},
        {137, std::nullopt, StoppedBy::time_limit, false},
        // A crash on Windows (an access violation's status) ends a run without an exit code too.
        {std::nullopt, std::nullopt, StoppedBy::none, false, 0xC0000005u},
    };
    for (const Case& c : cases) {
        RunOutcome outcome;
        outcome.status.code = c.code;
        outcome.status.signal = c.signal;
        outcome.status.system_status = c.system_status;
        outcome.stopped = c.stopped;
        EXPECT_EQ(blessable(outcome), c.blessable) << c.code.value_or(-1) << " " << static_cast<int>(c.stopped);
    }
}

TEST(StdoutRefusal, OnlyAnOutputThatLeftoversHeldOpenIsRefused) {
    for (const StoppedBy stopped : {StoppedBy::none, StoppedBy::time_limit, StoppedBy::interruption}) {
        RunOutcome outcome;
        outcome.stopped = stopped;
        EXPECT_EQ(stdout_refusal(outcome), "") << static_cast<int>(stopped);
    }
    RunOutcome held;
    held.status.code = 0;
    held.stopped = StoppedBy::held_output;
    EXPECT_TRUE(blessable(held));
    EXPECT_EQ(stdout_refusal(held), "stdout was not blessed: processes the run left behind held it open, so what it "
                                    "holds depends on when they were stopped");
}

// Each value is what the project's own file holds, so that nothing would be written even by a
// check that let the wrong test through.
TEST(BlessOwner, OnlyTheScenariosOwnTestWritesItsGoldenFiles) {
    const std::int32_t setup_code = golden_exit_code("setup");
    const std::string list_output = golden_stdout("list_empty");
    const std::string own_name = runner::thread_name();
    runner::set_thread_name("golden_list_empty");
    EXPECT_EQ(message_of([&] { bless_exit_code("setup", setup_code); }),
              "golden_list_empty may not write tests/golden/vornik/setup.exitcode: it is the golden file of golden_setup");
    runner::set_thread_name("golden_setup");
    EXPECT_EQ(message_of([&] { bless_stdout("list_empty", list_output); }),
              "golden_setup may not write tests/golden/vornik/list_empty.stdout: it is the golden file of golden_list_empty");
    // Its own file, already holding the value: no failure, and nothing written.
    EXPECT_FALSE(raised_by([&] { bless_exit_code("setup", setup_code); }).has_value());
    EXPECT_EQ(blessed_count(), 0u);
    runner::set_thread_name(own_name);
}

std::optional<std::string> blesses_own_exit_code() {
    // What the project's file holds already: the check of the writer is all that can fail.
    bless_exit_code("setup", golden_exit_code("setup"));
    return std::nullopt;
}

std::optional<std::string> blesses_anothers_exit_code() {
    bless_exit_code("setup", golden_exit_code("setup"));
    return std::nullopt;
}

// A test the system refused a thread runs on the main thread, whose name is not the test's: what
// it may write follows the test all the same.
TEST(BlessOwner, ATestOnTheCallingThreadBlessesItsOwnFilesAndNoOneElses) {
    runner::TestEntry own;
    own.name = "golden_setup";
    own.body = blesses_own_exit_code;
    runner::TestEntry other;
    other.name = "golden_list_empty";
    other.body = blesses_anothers_exit_code;
    const runner::TestEntry registry[] = {own, other};
    runner::RunOptions options;
    options.test_threads = 1;
    std::vector<runner::FinishedTest> finished;
    const runner::IoStatus status = runner::execute_tests(
        options, registry,
        [&](runner::RunEvent&& event) -> runner::IoStatus {
            if (auto* test = std::get_if<runner::event::Finished>(&event)) finished.push_back(test->test);
            return {};
        },
        runner::ExecutionTuning{.threads_refused = true});
    ASSERT_TRUE(status.ok());
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[0].entry.name, "golden_setup");
    EXPECT_EQ(finished[0].result.kind, runner::TestVerdict::Kind::Passed) << finished[0].output;
    EXPECT_EQ(finished[1].result.kind, runner::TestVerdict::Kind::Failed);
    EXPECT_NE(finished[1].output.find("\nthread 'golden_list_empty' ("), std::string::npos) << finished[1].output;
    EXPECT_NE(finished[1].output.find("golden_list_empty may not write tests/golden/vornik/setup.exitcode: it is "
                                      "the golden file of golden_setup"),
              std::string::npos)
        << finished[1].output;
    EXPECT_EQ(blessed_count(), 0u);
}

}  // namespace
}  // namespace golden
