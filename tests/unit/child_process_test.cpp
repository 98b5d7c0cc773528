// The child-process layer seen from the child's side. The child is this test program itself,
// started again with CHILD_PROCESS_TEST_ROLE set: its own main then does that one job instead
// of running the tests, so the checks need no other helper program on any platform.
#include "process/child_process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.hpp"
#include "process/child_start.hpp"
#include "process/process_group.hpp"
#include "process/process_table.hpp"
#include "runner/console/terminal.hpp"

namespace golden {
namespace {

namespace fs = std::filesystem;

constexpr const char* role_variable = "CHILD_PROCESS_TEST_ROLE";

// "4:text\n" per item, so empty items and line breaks inside them stay visible.
std::string framed(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += std::to_string(item.size()) + ':' + item + '\n';
    return out;
}

// The child's side: "args" echoes its arguments, "env" the values of the variables named as
// arguments ("-" when unset), "exit" ends with the code given.
int child_main(const std::string& role) {
    const std::vector<runner::RawArgument> raw = runner::process_arguments();
    std::vector<std::string> args;
    for (std::size_t i = 1; i < raw.size(); ++i) args.push_back(raw[i].text);
    if (role == "args") {
        (void)runner::write_stdout(framed(args));
    } else if (role == "env") {
        std::vector<std::string> values;
        for (const auto& name : args) values.push_back(runner::env_var(name.c_str()).value_or("-"));
        (void)runner::write_stdout(framed(values));
    } else if (role == "exit") {
        return std::stoi(args.at(0));
    }
    return 0;
}

fs::path from_utf8(const std::string& text) { return std::u8string{text.begin(), text.end()}; }

std::string to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// This test program, as it was started; read before GoogleTest takes its options out of argv.
fs::path test_program;

const fs::path& self() { return test_program; }

struct Ran {
    std::optional<std::int32_t> code;
    std::optional<std::uint32_t> system_status;
    std::string out;
    std::string err;
};

using TextEnv = std::vector<std::pair<std::string, std::string>>;

// Overrides given as text, in the native form the layer takes.
std::vector<std::pair<std::string, runner::NativeText>> native(const TextEnv& env) {
    std::vector<std::pair<std::string, runner::NativeText>> converted;
    for (const auto& [name, value] : env) converted.emplace_back(name, runner::native_text(value));
    return converted;
}

Ran run(const fs::path& program, const std::vector<std::string>& args, const TextEnv& env) {
    std::vector<runner::NativeText> native_args;
    for (const std::string& arg : args) native_args.push_back(runner::native_text(arg));
    auto started = start_child(program, native_args, native(env));
    if (!started) {
        ADD_FAILURE() << "start failed: " << started.error().debug();
        return {};
    }
    started->input.close();
    Ran ran;
    ByteBuffer out;
    ByteBuffer err;
    const ReadStop never_stopped;
    std::thread error_reader([&] { (void)started->error.read_to_end(err, never_stopped); });
    EXPECT_TRUE(started->output.read_to_end(out, never_stopped));
    error_reader.join();
    ran.out = out.view();
    ran.err = err.view();
    auto waited = started->process.wait();
    EXPECT_TRUE(waited) << waited.error().debug();
    if (waited) {
        ran.code = waited->code;
        ran.system_status = waited->system_status;
    }
    return ran;
}

TEST(ChildProcess, ArgumentsArriveExactlyAsGiven) {
    // The hard cases of Windows command-line quoting: quotes, runs of backslashes before a
    // quote or at the end, white space, and nothing at all.
    const std::vector<std::string> args = {
        "plain",        "two words",       "",           "say \"hi\"",    "trailing\\",
        "trailing \\",  "\\\\server\\share\\", "a\\\\\"b",  "\\\"",          "tab\there",
        "line\nbreak",  "caf\xC3\xA9 \xE2\x9C\x93", "%PATH%",  "^&|<>",         "'single'",
        "it's",         "*",               "$HOME",
    };
    const Ran ran = run(self(), args, {{role_variable, "args"}});
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(ran.out, framed(args));
    EXPECT_EQ(ran.err, "");
}

TEST(ChildProcess, OverridesLayOnTheInheritedEnvironmentAndTheLastValueWins) {
    const auto path = runner::env_var("PATH");
    ASSERT_TRUE(path);
    const Ran ran = run(self(), {"CPT_REPLACED", "PATH", "CPT_EMPTY", "CPT_NEVER_SET"},
                        {{role_variable, "env"},
                         {"CPT_REPLACED", "first"},
                         {"CPT_EMPTY", ""},
                         {"CPT_REPLACED", "second value \xE2\x9C\x93"}});
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(ran.out, framed({"second value \xE2\x9C\x93", *path, "", "-"}));
}

// The mark tells our runs' processes from another suite's, so an inherited or given one never
// reaches the child: it gets this process's own (its id, a dot, its start time). Where names
// compare without case, a given one in other case goes too.
TEST(ChildProcess, EveryChildCarriesThisSuitesMarkOverAnyOther) {
    const std::string ours = std::to_string(this_process()) + ".";
    const std::string unmarked = run(self(), {"GOLDEN_VORNIK_SUITE"}, {{role_variable, "env"}}).out;
    for (const char* name : {"GOLDEN_VORNIK_SUITE", "golden_vornik_suite"}) {
        if (!same_env_name(runner::native_text(name), runner::native_text("GOLDEN_VORNIK_SUITE"))) continue;
        SCOPED_TRACE(name);
        const Ran ran = run(self(), {"GOLDEN_VORNIK_SUITE"}, {{role_variable, "env"}, {name, "1.2"}});
        EXPECT_EQ(ran.code, 0);
        const std::string mark = ran.out.substr(ran.out.find(':') + 1);
        EXPECT_TRUE(mark.starts_with(ours) && mark.size() > ours.size() + 1) << ran.out;
        // The same for every child, given one or not.
        EXPECT_EQ(ran.out, unmarked);
    }
}

TEST(ChildProcess, ExitCodeIsReadAsSignedThirtyTwoBits) {
    std::vector<std::int32_t> codes = {0, 1, 42};
    // Windows keeps the whole 32-bit code: a program's own exit(-1) and other negative codes stay
    // codes (a crash status is none: see the next test).
    if (executable_extension == ".exe") codes.insert(codes.end(), {-1, -2, 259});
    for (const std::int32_t code : codes) {
        const Ran ran = run(self(), {std::to_string(code)}, {{role_variable, "exit"}});
        EXPECT_EQ(ran.code, code);
        EXPECT_EQ(ran.system_status, std::nullopt);
    }
    if (executable_extension != ".exe") return;
    // An access violation's status, whoever gave it, is how the system ends a crashed program.
    const Ran crashed = run(self(), {std::to_string(-1073741819)}, {{role_variable, "exit"}});
    EXPECT_EQ(crashed.code, std::nullopt);
    EXPECT_EQ(crashed.system_status, 0xC0000005u);
}

TEST(ChildProcess, SystemFailureStatusesAreNoExitCodes) {
    struct Case {
        std::uint32_t value;
        bool failure;
    };
    // Error severity from the system (0xC0000000 and up, without the customer bit), and the
    // unhandled C++ exception; a program's own small negative codes and warnings are codes.
    for (const Case c : {Case{0xC0000005u, true}, Case{0xC000013Au, true}, Case{0xC0000409u, true},
                         Case{0xE06D7363u, true}, Case{0xFFFFFFFFu, false}, Case{0xFFFFFFFEu, false},
                         Case{0x80000003u, false}, Case{0x103u, false}, Case{0u, false}}) {
        EXPECT_EQ(is_system_failure_status(c.value), c.failure) << std::hex << c.value;
    }
}

TEST(ChildProcess, BareNamesAreSearchedOnTheChildsPathWithTheExecutableExtension) {
    const fs::path program = self();
    // The stem: on Windows the search itself must add ".exe".
    const fs::path bare = program.stem();
    const std::string dir = to_utf8(program.parent_path());
    const Ran ran = run(bare, {"found"}, {{role_variable, "args"}, {"PATH", dir}});
    EXPECT_EQ(ran.out, framed({"found"}));

    auto missing = start_child(bare, {}, native({{"PATH", dir + "-missing"}}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().debug(), "Error { kind: NotFound, message: \"program not found\" }");
}

TEST(ChildProcess, AMissingProgramWithADirectoryIsTheSystemsNotFound) {
    auto started = start_child(self().parent_path() / "no-such-program.exe", {}, {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind(), runner::ErrorKind::NotFound);
    EXPECT_TRUE(started.error().os_code().has_value()) << started.error().debug();
}

TEST(ChildProcess, NulBytesAreRefusedBeforeAnythingStarts) {
    const std::string with_nul{"a\0b", 3};
    EXPECT_EQ(start_child(self(), std::vector<runner::NativeText>{runner::native_text(with_nul)}, {}).error().kind(),
              runner::ErrorKind::InvalidInput);
    EXPECT_EQ(start_child(self(), {}, native({{"X", with_nul}})).error().kind(), runner::ErrorKind::InvalidInput);
}

}  // namespace
}  // namespace golden

// Replaces GoogleTest's main, which the linker then leaves out of the program.
int main(int argc, char** argv) {
    // The one part of the suite's scope that starting a child reaches.
    const golden::SuitePart<golden::RunProcesses> processes{golden::make_run_processes()};
    if (const auto role = runner::env_var(golden::role_variable)) return golden::child_main(*role);
    golden::test_program = std::filesystem::absolute(golden::from_utf8(runner::process_arguments().at(0).text));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
