// Runs small shell scripts as stand-ins for the tool, so each behaviour of a run is seen from
// the child's side.
#include "tool/tool_command.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "process/child_process.hpp"
#include "runner/capture.hpp"
#include "scenario/scenario.hpp"
#include "tool/output_limit.hpp"
#include "tool/tool_location.hpp"

namespace golden {
namespace {

namespace fs = std::filesystem;

// Sets or unsets one variable of this process for the scope, restoring it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        apply(value);
    }
    ~ScopedEnv() { apply(saved_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> saved_;
};

class ToolCommandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "tool_command_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = new fs::path(pattern);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(*dir_, ignored);
        delete dir_;
    }

    // An executable /bin/sh script with `body`, in the suite's scratch directory.
    static fs::path script(const std::string& name, const std::string& body) {
        const fs::path path = *dir_ / name;
        std::ofstream{path, std::ios::binary} << "#!/bin/sh\n" << body << '\n';
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    static RunOutcome run(ToolCommand command) {
        auto outcome = command.run_captured();
        if (!outcome) ADD_FAILURE() << "start failed: " << outcome.error().debug();
        return outcome ? std::move(*outcome) : RunOutcome{};
    }

    static inline fs::path* dir_ = nullptr;
};

TEST_F(ToolCommandTest, ExitCodesAndSignals) {
    const struct {
        const char* body;
        std::optional<std::int32_t> code;
        std::optional<int> signal;
        std::int32_t exit_code;
    } cases[] = {
        {"exit 0", 0, std::nullopt, 0},
        {"exit 1", 1, std::nullopt, 1},
        {"exit 255", 255, std::nullopt, 255},
        {"kill -KILL $$", std::nullopt, 9, -1},
        {"kill -TERM $$", std::nullopt, 15, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const RunOutcome outcome = run(program_command(script("exit.sh", c.body)));
        EXPECT_EQ(outcome.status.code, c.code);
        EXPECT_EQ(outcome.status.signal, c.signal);
        EXPECT_EQ(outcome.exit_code(), c.exit_code);
    }
}

TEST_F(ToolCommandTest, StdoutStaysRawAndStderrIsDecoded) {
    const RunOutcome outcome = run(program_command(
        script("bytes.sh", R"(printf 'a\377\000b' ; printf 'x\377\300\257y\342\202' >&2)")));
    EXPECT_EQ(outcome.stdout_bytes.view(), std::string("a\xff\0b", 4));
    EXPECT_EQ(outcome.stderr_bytes.view(), "x\xff\xc0\xafy\xe2\x82");
    // Each maximal ill-formed subsequence becomes one U+FFFD: \300 and \257 are two, the
    // truncated \342\202 is one.
    EXPECT_EQ(outcome.stderr_text(), "x\uFFFD\uFFFD\uFFFDy\uFFFD");
}

TEST_F(ToolCommandTest, StandardInputIsAtEndAtOnce) {
    const RunOutcome outcome =
        run(program_command(script("stdin.sh", "if read line; then echo got; else echo eof; fi; cat")));
    EXPECT_EQ(outcome.stdout_bytes.view(), "eof\n");
    EXPECT_EQ(outcome.exit_code(), 0);
    // It blocks as a shell's would: a tool that reads before our end is closed waits for the end
    // rather than failing with "Resource temporarily unavailable".
    const RunOutcome flags = run(program_command(script(
        "stdin_flags.sh", "python3 -c 'import fcntl, os; print(fcntl.fcntl(0, fcntl.F_GETFL) & os.O_NONBLOCK)'")));
    EXPECT_EQ(flags.stdout_bytes.view(), "0\n");
}

TEST_F(ToolCommandTest, ManyMegabytesOnBothStreamsAreCapturedInFull) {
    // Standard error is filled first: a runner that drained the streams one after the other
    // would leave the child blocked on a full pipe.
    const RunOutcome outcome = run(program_command(
        script("flood.sh", "yes 0123456 | head -c 6000000 >&2; yes abcdefg | head -c 5000000")));
    std::string expected_out;
    std::string expected_err;
    while (expected_out.size() < 5000000) expected_out += "abcdefg\n";
    while (expected_err.size() < 6000000) expected_err += "0123456\n";
    expected_out.resize(5000000);
    expected_err.resize(6000000);
    EXPECT_TRUE(outcome.stdout_bytes.view() == expected_out) << "stdout has " << outcome.stdout_bytes.size();
    EXPECT_TRUE(outcome.stderr_bytes.view() == expected_err) << "stderr has " << outcome.stderr_bytes.size();
}

TEST_F(ToolCommandTest, AnOverriddenNameReachesTheChildOnceWithItsLastValue) {
    const ScopedEnv inherited{"TOOL_COMMAND_TEST_INHERITED", "kept"};
    const ScopedEnv replaced{"TOOL_COMMAND_TEST_REPLACED", "old"};
    const fs::path show = script("env.sh",
                                 "echo \"$TOOL_COMMAND_TEST_INHERITED|$TOOL_COMMAND_TEST_REPLACED\"; "
                                 "env | grep -c '^TOOL_COMMAND_TEST_REPLACED='");
    ToolCommand command = program_command(show);
    command.set_env("TOOL_COMMAND_TEST_REPLACED", std::string{"first"})
        .set_env("TOOL_COMMAND_TEST_REPLACED", std::string{"second value"});
    EXPECT_EQ(run(std::move(command)).stdout_bytes.view(), "kept|second value\n1\n");
}

TEST_F(ToolCommandTest, ToolCommandTakesVornikBinaryAndSetsTheFiveOverrides) {
    const fs::path tool = script("fake tool.sh", R"(printf '%s\n' "$HOME" "$USERPROFILE" "$NQR_HOME" "$VORNIK" "$LIVE" "$VORNIK_BINARY" "$@")");
    const ScopedEnv binary{"VORNIK_BINARY", tool.string()};
    const fs::path home = *dir_ / "some home";

    ToolCommand command = tool_command(home, read_tool_settings());
    EXPECT_EQ(command.program(), tool);
    EXPECT_TRUE(command.args().empty());
    const std::vector<std::pair<std::string, std::string>> expected_env{
        {"HOME", home.string()},
        {"USERPROFILE", home.string()},
        {"NQR_HOME", home.string() + "/.nqr"},
        {"VORNIK", tool.string()},
        {"LIVE", tool.string() + " live"},
    };
    EXPECT_EQ(command.env(), expected_env);

    command.add_arg("setup").add_arg("testid");
    std::string expected_out;
    for (const auto& entry : expected_env) expected_out += entry.second + '\n';
    expected_out += tool.string() + "\nsetup\ntestid\n";
    EXPECT_EQ(run(std::move(command)).stdout_bytes.view(), expected_out);
}

TEST_F(ToolCommandTest, ToolCommandFallsBackToTheDefaultLocation) {
    const ScopedEnv binary{"VORNIK_BINARY", std::nullopt};
    // Executables carry no extension here.
    EXPECT_EQ(default_tool_path(), fs::path{SOURCE_ROOT} / "target" / "debug" / "vornik");
    EXPECT_TRUE(project_root().is_absolute());

    const ToolCommand command = tool_command("/h", read_tool_settings());
    EXPECT_EQ(command.program(), default_tool_path());
    EXPECT_EQ(command.env().at(3).second, default_tool_path().string());
    EXPECT_EQ(command.env().at(4).second, default_tool_path().string() + " live");
}

TEST_F(ToolCommandTest, EmptyVornikBinaryFailsAtTheStart) {
    const ScopedEnv binary{"VORNIK_BINARY", ""};
    ToolCommand command = tool_command(*dir_, read_tool_settings());
    EXPECT_EQ(command.program(), fs::path{});
    EXPECT_EQ(command.env().at(4).second, " live");
    const auto outcome = command.run_captured();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().debug(), R"(Error { kind: InvalidInput, message: "program path has no file name" })");
}

TEST_F(ToolCommandTest, StartErrorsAreValues) {
    const fs::path not_executable = *dir_ / "plain.txt";
    std::ofstream{not_executable} << "echo never\n";
    const struct {
        fs::path program;
        const char* debug;
    } cases[] = {
        {"no-such-program-for-tool-command-test", R"(Error { kind: NotFound, message: "program not found" })"},
        {*dir_ / "missing", R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })"},
        {not_executable, R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })"},
        // Only an empty path is refused by us; a directory is the system's to refuse.
        {*dir_ / "", R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ToolCommand command = program_command(c.program);
        const auto outcome = command.add_arg("x").run_captured();
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().debug(), c.debug);
    }
}

TEST_F(ToolCommandTest, BareNamesAreSearchedOnTheChildsPath) {
    script("only-in-scratch", "echo found \"$0\"");
    ToolCommand by_name = program_command("only-in-scratch");
    EXPECT_FALSE(by_name.run_captured());

    ToolCommand with_path = program_command("only-in-scratch");
    with_path.set_env("PATH", "/nonexistent:" + dir_->string());
    EXPECT_EQ(run(std::move(with_path)).stdout_bytes.view(), "found " + (*dir_ / "only-in-scratch").string() + "\n");

    ToolCommand shell = program_command("sh");
    EXPECT_EQ(run(std::move(shell.add_arg("-c").add_arg("echo hi"))).stdout_bytes.view(), "hi\n");
}

TEST_F(ToolCommandTest, PipesOfOneChildDoNotLeakIntoTheNext) {
    // Holds a child with its pipes open while another starts: if our ends leaked into the second
    // child, a reader of the first could wait on an unrelated process.
    const auto held = start_child(script("hold.sh", "cat"), {}, {});
    ASSERT_TRUE(held);
    const fs::path probe = script("fds.sh", R"(for fd in "$@"; do [ -e /proc/$$/fd/$fd ] && echo "open $fd"; done; true)");
    ToolCommand command = program_command(probe);
    for (const PipeEnd* end : {&held.value().input, &held.value().output, &held.value().error}) {
        command.add_arg(std::to_string(end->handle()));
    }
    const RunOutcome outcome = run(std::move(command));
    EXPECT_EQ(outcome.stdout_bytes.view(), "");
    EXPECT_EQ(outcome.exit_code(), 0);
}

TEST_F(ToolCommandTest, RunsOnSeveralThreadsAtOnceStayApart) {
    const fs::path tool = script("echo_arg.sh", R"(sleep 0.05; printf '%s' "$1"; printf '%s' "$1" >&2)");
    std::vector<std::string> outputs(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        threads.emplace_back([&, i] {
            auto outcome = program_command(tool).add_arg(std::to_string(i)).run_captured();
            if (outcome) outputs[i] = std::string(outcome->stdout_bytes.view()) + "/" + std::string(outcome->stderr_bytes.view());
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(outputs[i], std::to_string(i) + "/" + std::to_string(i));
    }
}

// The limits with GOLDEN_OUTPUT_LIMIT at `bytes`, read as the suite reads them before its tests.
RunLimits limits_with_output_limit(const std::string& bytes) {
    const ScopedEnv limit{"GOLDEN_OUTPUT_LIMIT", bytes};
    return read_tool_settings().limits;
}

TEST_F(ToolCommandTest, OutputPastTheLimitIsCountedNotKeptAndTheToolRunsToItsEnd) {
    const RunLimits limits = limits_with_output_limit("1000");
    ASSERT_EQ(limits.output_bound, 1000U);
    const fs::path finished = *dir_ / "finished";
    // Three megabytes, far past the pipe's size: a reader that stopped at the bound would leave
    // the tool blocked and never let it write its last file.
    const RunOutcome outcome = run(program_command(
        script("limited.sh", "yes 0123456 | head -c 3000000; printf 'short' >&2; touch '" + finished.string() + "'; exit 3"),
        limits));
    EXPECT_EQ(outcome.exit_code(), 3);
    EXPECT_TRUE(fs::exists(finished));
    std::string expected;
    while (expected.size() < 1000) expected += "0123456\n";
    expected.resize(1000);
    EXPECT_EQ(outcome.stdout_bytes.view(), expected);
    EXPECT_EQ(outcome.stdout_bytes.total(), 3000000U);
    EXPECT_EQ(outcome.stdout_bytes.left_out(), 2999000U);
    EXPECT_TRUE(outcome.stdout_bytes.cut());
    // Each stream has the bound of its own; one at it exactly is whole.
    EXPECT_EQ(outcome.stderr_bytes.view(), "short");
    EXPECT_FALSE(outcome.stderr_bytes.cut());
    const RunOutcome exact = run(program_command(script("exact.sh", "head -c 1000 /dev/zero"), limits));
    EXPECT_EQ(exact.stdout_bytes.size(), 1000U);
    EXPECT_FALSE(exact.stdout_bytes.cut());
}

// realloc for the first block only: every later growth fails, as under a tight `ulimit -v`.
void* first_block_only(void* block, std::size_t size) { return block == nullptr ? std::realloc(block, size) : nullptr; }

TEST_F(ToolCommandTest, AReaderThatCannotAllocateFailsTheRunWithTheReasonAndWhatItRead) {
    const fs::path finished = *dir_ / "finished-after-flood";
    ToolCommand command = program_command(script(
        "no_memory.sh", "printf 'begins'; head -c 3000000 /dev/zero; echo 'on error' >&2; touch '" +
                            finished.string() + "'"));
    const auto capture = std::make_shared<runner::CaptureBuffer>();
    runner::set_thread_capture(capture);
    ByteBuffer::replace_reallocate(&first_block_only);
    const auto result = run_recorded(command, false);
    ByteBuffer::replace_reallocate(nullptr);
    runner::set_thread_capture(nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().debug(),
              R"(Error { kind: OutOfMemory, message: "its standard output could not be read: no memory to keep more )"
              R"(than 65536 bytes" })");
    // The tool was read to its end all the same, not left blocked on a full pipe.
    EXPECT_TRUE(fs::exists(finished));
    // What was read is shown, whether or not transcripts are on.
    const std::string shown = capture->take();
    EXPECT_NE(shown.find("  stdout: 3000006 bytes"), std::string::npos) << shown.substr(0, 2000);
    EXPECT_NE(shown.find("  | begins\\0\\0"), std::string::npos) << shown.substr(0, 2000);
    EXPECT_NE(shown.find("  stderr: 9 bytes\n  | on error\n"), std::string::npos) << shown.substr(0, 2000);
    EXPECT_NE(shown.find("  reading failed: its standard output could not be read: no memory to keep more than "
                         "65536 bytes\n"),
              std::string::npos)
        << shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 2000));
    // The next run, with memory, is whole.
    EXPECT_EQ(run(program_command(script("after.sh", "echo fine"))).stdout_bytes.view(), "fine\n");
}

TEST(SlashPath, TurnsBackslashesAndShowsInvalidBytesAsReplacement) {
    EXPECT_EQ(slash_path(R"(C:\Users\me\vornik.exe)"), "C:/Users/me/vornik.exe");
    EXPECT_EQ(slash_path("/already/forward/"), "/already/forward/");
    EXPECT_EQ(slash_path("mixed\\a/b\\"), "mixed/a/b/");
    EXPECT_EQ(slash_path("bad\xff" "byte"), "bad\uFFFDbyte");
    // The native form, for the system, keeps every byte.
    EXPECT_EQ(native_slash_path("bad\xff\\byte"), "bad\xff/byte");
}

}  // namespace
}  // namespace golden
