// The nine scenarios as users meet them: golden_vornik run against the stand-in and against fake
// tools, with each failure's message checked byte for byte and no home left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "unit/suite_run.hpp"

namespace {

namespace fs = std::filesystem;

using unit::Env;
using unit::SuiteRun;

// The first and last line of the definition of `test` in the suite's source.
std::pair<std::size_t, std::size_t> lines_of_scenario(const std::string& test) {
    std::ifstream source{SOURCE_ROOT "/tests/golden_vornik.cpp"};
    // Lines count from 1, so 0 means that the definition has not been met yet.
    std::size_t first = 0;
    std::size_t number = 0;
    for (std::string line; std::getline(source, line);) {
        ++number;
        // The whole line must match, so the scenario has to be written as "void name() {" on one
        // line from the first column. The first "}" in the first column after it ends the
        // definition; indented braces inside do not count.
        if (line == "void " + test + "() {") first = number;
        if (first != 0 && line == "}") return {first, number};
    }
    ADD_FAILURE() << "no definition of " << test;
    // Both numbers are 0 here, and no line lies between them, so the caller's range check fails as
    // well.
    return {};
}

// Runs the suite as a separate process and judges it by its exit status and its printed text. Most
// tests pair a small shell script, put in the tool's place, with the exact failure message it must
// cause.
class GoldenScenarios : public unit::SuiteFixture {
protected:
    // The failure message of `test`, the only test run, with `tool` as VORNIK_BINARY. The failure
    // stands at a line of the scenario itself, whichever step raised it.
    SuiteRun run_failing(const std::string& test, const std::string& tool, Env env = {}) {
        // `env` is a copy, so the caller's list stays as it was, and a test can use one Env for
        // several runs.
        env.emplace_back("VORNIK_BINARY", tool);
        SuiteRun result = run({"--exact", test}, env);
        // 101 is the status of a run with a failed test; a crash or a refused argument would show
        // as another number.
        EXPECT_EQ(result.status, 101) << result.out;
        // The first group is the line, the only part used; the column is matched but not kept.
        const std::regex header{"\\) panicked at tests/golden_vornik\\.cpp:([0-9]+):[0-9]+:"};
        std::smatch at;
        if (std::regex_search(result.out, at, header)) {
            const auto [first, last] = lines_of_scenario(test);
            const std::size_t line = std::stoul(at.str(1));
            // Both ends are left out: a failure placed at the signature or at the closing brace is
            // not at a step of the scenario.
            EXPECT_TRUE(line > first && line < last) << "line " << line << " is not in " << test << "\n" << result.out;
        } else {
            ADD_FAILURE() << "no failure in the suite's source:\n" << result.out;
        }
        const std::string message = unit::failure_text(result.out, test);
        if (message.empty()) ADD_FAILURE() << "no failure text in:\n" << result.out;
        // From here `out` holds only the failure message, so callers compare it whole. The message
        // is taken out first because the checks above print the full output.
        result.out = message;
        return result;
    }

    // Another name for the fixture's scratch folder, not a second folder. It can be bound here
    // because the base class is constructed before this member.
    const std::filesystem::path& tools_ = scratch_;
};

TEST_F(GoldenScenarios, AllPassAgainstTheStandInAndLeaveNoHomeBehind) {
    const SuiteRun result = run({});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_TRUE(result.out.starts_with("\nrunning " + unit::suite_size + " tests\n")) << result.out;
    for (const char* name : {"cleanup_session_empty", "deliver", "deliver_no_target", "list_empty",
                             "session_resume_empty", "setup", "stop_all", "stop_nonexistent", "unknown_cmd"}) {
        EXPECT_NE(result.out.find("test golden_" + std::string{name} + " ... ok\n"), std::string::npos) << name;
    }
    // Zero filtered out, with the passed count equal to the suite's size, shows that nothing was
    // skipped without notice.
    EXPECT_NE(result.out.find("\ntest result: ok. " + unit::suite_size +
                              " passed; 0 failed; 0 ignored; 0 measured; 0 filtered out;"),
              std::string::npos);
}

TEST_F(GoldenScenarios, SetupFailuresComeInTheOrderOfItsChecks) {
    struct Case {
        std::string tool;
        std::string message;
    };
    // Each tool gets one check further than a simpler failure would: first the exit code, then the
    // marker on standard error, then the ready path. A tool killed by a signal has no exit code
    // and counts as -1. The marker is case-sensitive. A byte that is not UTF-8 does not hide a
    // marker beside it, and in a message it is shown as U+FFFD (EF BF BD).
    const std::vector<Case> cases{
        {"exit 1", "assertion `left == right` failed: exit code mismatch for setup\n  left: 1\n right: 0"},
        {"kill -9 $$", "assertion `left == right` failed: exit code mismatch for setup\n  left: -1\n right: 0"},
        {"exit 0", "setup stderr should contain 'READY:testid', got: "},
        {"echo ready:testid >&2", "setup stderr should contain 'READY:testid', got: ready:testid\n"},
        {"printf 'READY:testid \\377\\n' >&2",
         "assertion failed: home.path().join(\".nqr/drelby/testid/ready\").exists()"},
        {"printf 'x\\377y' >&2", "setup stderr should contain 'READY:testid', got: x\xEF\xBF\xBDy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_failing("golden_setup", fake_tool(c.tool)).out, c.message) << c.tool;
    }
}

TEST_F(GoldenScenarios, SetupAcceptsAReadyDirectoryAndAToolThatReadsItsInput) {
    // `cat` ends only at the end of its input, so the scenario must close the tool's standard
    // input or the run would hang. Wrong arguments exit with 9, which the exit code check would
    // report. "ready" is made as a folder, since the scenario asks only that the path exists.
    const std::string tool = fake_tool(
        "cat >/dev/null\n"
        "[ \"$1 $2\" = 'setup testid' ] || exit 9\n"
        "mkdir -p \"$NQR_HOME/drelby/testid/ready\" && echo READY:testid >&2");
    const SuiteRun result = run({"--exact", "golden_setup"}, {{"VORNIK_BINARY", tool}});
    EXPECT_EQ(result.status, 0) << result.out;
}

TEST_F(GoldenScenarios, EmptyStateFailuresNameTheirScenario) {
    struct Case {
        std::string test;
        std::string tool;
        std::string message;
    };
    // The list output is compared as bytes, so a carriage return (13) before the line feed (10) is
    // enough to fail. That first tool prints no hint either, yet the bytes are what is reported:
    // they are checked before the hint. The tool that echoes "$1?" passes the check for 'foobar'
    // and so reaches the one for 'Usage:'.
    const std::vector<Case> cases{
        {"golden_list_empty", "printf 'IDENTITY\\tSTATUS\\r\\n'",
         "assertion `left == right` failed\n"
         "  left: [73, 68, 69, 78, 84, 73, 84, 89, 9, 83, 84, 65, 84, 85, 83, 13, 10]\n"
         " right: [73, 68, 69, 78, 84, 73, 84, 89, 9, 83, 84, 65, 84, 85, 83, 10]"},
        {"golden_list_empty", "printf 'IDENTITY\\tSTATUS\\n'; echo 'no hint' >&2",
         "list_empty stderr should contain the LIST-05 hint, got: no hint\n"},
        {"golden_list_empty", "exit 3",
         "assertion `left == right` failed: exit code mismatch for list_empty\n  left: 3\n right: 0"},
        {"golden_unknown_cmd", "echo 'Usage: vornik' >&2; exit 2",
         "unknown_cmd stderr should mention 'foobar', got: Usage: vornik\n"},
        {"golden_unknown_cmd", "echo \"$1?\" >&2; exit 2",
         "unknown_cmd stderr should contain 'Usage:', got: foobar?\n"},
        {"golden_stop_nonexistent", "echo stopped:nosuchid >&2",
         "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: stopped:nosuchid\n"},
        {"golden_stop_all", "exit 4",
         "assertion `left == right` failed: exit code mismatch for stop_all\n  left: 4\n right: 0"},
        {"golden_session_resume_empty", "exit 255",
         "assertion `left == right` failed: exit code mismatch for session_resume_empty\n  left: 255\n right: 0"},
        {"golden_cleanup_session_empty", "exit 1",
         "assertion `left == right` failed: exit code mismatch for cleanup_session_empty\n  left: 1\n right: 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_failing(c.test, fake_tool(c.tool)).out, c.message) << c.test << ": " << c.tool;
    }
}

TEST_F(GoldenScenarios, AToolThatCannotStartGivesEachScenariosStartFailure) {
    // An empty VORNIK_BINARY is still used as the program's name, with no fallback to another
    // tool, and fails before the system is asked to start anything.
    const std::string no_name = "Error { kind: InvalidInput, message: \"program path has no file name\" }";
    const std::string missing = "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }";
    EXPECT_EQ(run_failing("golden_setup", "").out, "failed to run vornik.sh setup testid: " + no_name);
    EXPECT_EQ(run_failing("golden_stop_all", "").out, "failed to run vornik.sh stop --all: " + no_name);
    // The delivery scenario first runs the tool directly for its setup, so the failure is met
    // there and names that step.
    EXPECT_EQ(run_failing("golden_deliver", "").out, "setup recvr failed: " + no_name);
    const std::string absent = (tools_ / "absent").string();
    EXPECT_EQ(run_failing("golden_list_empty", absent).out, "failed to run vornik.sh list: " + missing);
    EXPECT_EQ(run_failing("golden_unknown_cmd", absent).out, "failed to run vornik.sh foobar: " + missing);
    EXPECT_EQ(run_failing("golden_stop_nonexistent", absent).out,
              "failed to run vornik.sh stop nosuchid: " + missing);
    EXPECT_EQ(run_failing("golden_session_resume_empty", absent).out,
              "failed to run vornik.sh session-resume: " + missing);
    EXPECT_EQ(run_failing("golden_cleanup_session_empty", absent).out,
              "failed to run vornik.sh cleanup-session: " + missing);
    // The delivery pipelines name the same program; bash reports it missing with 127.
    const std::string not_run = "assertion `left == right` failed: exit code mismatch for deliver_no_target\n"
                                "  left: 127\n right: 1";
    // This scenario has no setup of its own, so its pipeline is the first to meet the bad name.
    // Bash itself starts, which is why the failure is a mismatched exit code and not a failure to
    // run.
    EXPECT_EQ(run_failing("golden_deliver_no_target", "").out, not_run);
    EXPECT_EQ(run_failing("golden_deliver_no_target", absent).out, not_run);
}

TEST_F(GoldenScenarios, DeliveryWithoutBashFailsAfterItsSetup) {
    const std::string log = (tools_ / "calls").string();
    const std::string tool = fake_tool("echo \"$*\" >> '" + log + "'");
    const std::string not_found = "Error { kind: NotFound, message: \"program not found\" }";
    // The scratch folder is the whole PATH and holds no bash. The fake tool still starts, because
    // VORNIK_BINARY gives its full path.
    const Env env{{"PATH", tools_.string()}};
    EXPECT_EQ(run_failing("golden_deliver", tool, env).out, "deliver failed: " + not_found);
    EXPECT_EQ(run_failing("golden_deliver_no_target", tool, env).out, "deliver_no_target failed: " + not_found);
    std::ifstream calls{log};
    // The tool appends to one log over both runs, so the single line shows two things: the
    // delivery scenario got through its setup and no further, and the other one never started the
    // tool.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>{calls}, {}), "setup recvr\n");
}

TEST_F(GoldenScenarios, EveryRunOfEveryTestStartsTheToolThatVornikBinaryNames) {
    // A path that needs quoting for the shell, and one that is not UTF-8, for a tool that logs
    // each start and then does what the stand-in does. Both reach the direct runs, the
    // pipelines' command lines and VORNIK and LIVE byte for byte.
    for (const char* dir_name : {"the tool's dir", "not \xff text"}) {
        SCOPED_TRACE(dir_name);
        const fs::path dir = tools_ / dir_name;
        fs::create_directories(dir);
        const fs::path tool = dir / "vor nik";
        // The log lies outside the oddly named folder because its path goes into the script
        // between single quotes, which the apostrophe in "the tool's dir" would end. The script
        // learns its own path from $0 instead.
        const std::string log = (tools_ / "calls").string();
        std::ofstream{tool} << "#!/bin/sh\necho \"$0|$*|$VORNIK|$LIVE\" >> '" << log << "'\nexec '" << VORNIK_EXE
                            << "' \"$@\"\n";
        fs::permissions(tool, fs::perms::owner_all);
        // Each scenario's starts in the order they must happen, one entry for each start, with the
        // arguments joined by spaces.
        const struct {
            const char* test;
            std::vector<std::string> calls;
        } cases[] = {
            {"golden_cleanup_session_empty", {"cleanup-session"}},
            {"golden_deliver", {"setup recvr", "deliver recvr senderid", "stop recvr"}},
            {"golden_deliver_no_target", {"deliver nosuchid fromid"}},
            {"golden_list_empty", {"list"}},
            {"golden_session_resume_empty", {"session-resume"}},
            {"golden_setup", {"setup testid"}},
            {"golden_stop_all", {"stop --all"}},
            {"golden_stop_nonexistent", {"stop nosuchid"}},
            {"golden_unknown_cmd", {"foobar"}},
        };
        for (const auto& c : cases) {
            // The script appends, so without this a case would also find the calls of the one
            // before it.
            fs::remove(log);
            const SuiteRun result = run({"--exact", c.test}, {{"VORNIK_BINARY", tool.string()}});
            EXPECT_EQ(result.status, 0) << c.test << "\n" << result.out;
            std::string expected;
            for (const std::string& call : c.calls) {
                // For a tool at "/t/vor nik" the call "list" gives "/t/vor nik|list|/t/vor
                // nik|/t/vor nik live": the path started, the arguments, then VORNIK and LIVE. The
                // whole log is compared, so an extra start, a missing one or another order fails
                // too.
                expected += tool.string() + '|' + call + '|' + tool.string() + '|' + tool.string() + " live\n";
            }
            std::ifstream calls{log};
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>{calls}, {}), expected) << c.test;
        }
    }
}

TEST_F(GoldenScenarios, DeliveryMarkersMustBeOnStandardError) {
    // A stand-in for bash that writes the marker to standard output and exits as the golden file says.
    const fs::path bin = tools_ / "bin";
    fs::create_directories(bin);
    // "$2" is the command line that follows -c. The one with "nosuchid" exits with 1 and the other
    // with 0, as their scenarios expect, so the exit code check passes and the marker check is
    // reached.
    std::ofstream{bin / "bash"} << "#!/bin/sh\necho SENT:recvr\necho NO_PERCH:nosuchid\n"
                                << "case \"$2\" in *nosuchid*) exit 1;; esac\n";
    fs::permissions(bin / "bash", fs::perms::owner_all);
    // The folder with the fake bash comes first, so it is found before the real one; the system
    // folders stay for other programs.
    const Env env{{"PATH", bin.string() + ":/usr/bin:/bin"}};
    // Nothing follows "got: " because standard error is empty: the markers printed to standard
    // output are neither accepted nor shown.
    EXPECT_EQ(run_failing("golden_deliver_no_target", std::string{VORNIK_EXE}, env).out,
              "deliver_no_target stderr should contain 'NO_PERCH:nosuchid', got: ");
    EXPECT_EQ(run_failing("golden_deliver", std::string{VORNIK_EXE}, env).out,
              "deliver stderr should contain 'SENT:recvr', got: ");
}

}  // namespace
