// golden_vornik against tools that flood their output or leave a process on it: what each
// stream keeps (GOLDEN_OUTPUT_LIMIT), the failure messages and reports that come of a flood,
// and the line that names a leaked process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scenario/checks.hpp"
#include "unit/report_tool_check.hpp"
#include "unit/suite_run.hpp"

namespace {

namespace fs = std::filesystem;
using unit::Env;
using unit::failure_text;
using unit::SuiteRun;

class OutputFlood : public unit::SuiteFixture {};

// The golden output of `list`, as the failure message shows it.
constexpr const char* list_golden = "[73, 68, 69, 78, 84, 73, 84, 89, 9, 83, 84, 65, 84, 85, 83, 10]";
constexpr const char* list_hint = "echo 'No online listeners. Pass --all to include offline.' >&2";

// "[97, 97, ..., 97]": `count` bytes of "a" in the message's form.
std::string rendered_a(std::size_t count) {
    std::string text = "[97";
    for (std::size_t i = 1; i < count; ++i) text += ", 97";
    return text + ']';
}

TEST_F(OutputFlood, TwentyMegabytesOnListGiveACutMessageAndReportsThatParseAtDefaultLimits) {
    const std::string flood = fake_tool("head -c 20000000 /dev/zero | tr '\\0' a\n" + std::string{list_hint});
    const Env env{{"VORNIK_BINARY", flood}};
    const SuiteRun pretty = run({"--exact", "golden_list_empty"}, env);
    EXPECT_EQ(pretty.status, 101);
    // Below the output limit the stream is whole; the message shows its first 64 KiB.
    const std::size_t shown = golden::message_side_limit;
    EXPECT_EQ(failure_text(pretty.out, "golden_list_empty"),
              "assertion `left == right` failed\n  left: " + rendered_a(shown) + " and " +
                  std::to_string(20000000 - shown) + " more bytes, left out\n right: " + list_golden);
    EXPECT_LT(pretty.out.size(), 1'000'000U);

    const Env reports{{"VORNIK_BINARY", flood}, {"TEST_BOOTSTRAP", "1"}};
    const SuiteRun junit = run({"-Z", "unstable-options", "--format", "junit"}, reports);
    EXPECT_EQ(junit.status, 101);
    const SuiteRun json = run({"-Z", "unstable-options", "--format", "json"}, reports);
    EXPECT_EQ(json.status, 101);
    EXPECT_NE(json.out.find(" more bytes, left out"), std::string::npos);
    if (!report_test::tool_available("xmllint") || !report_test::tool_available("python3")) {
        GTEST_SKIP() << "xmllint or python3 not found";
    }
    // Default limits: no --huge.
    EXPECT_TRUE(report_test::accepted_by("xmllint --noout", {junit.out})) << junit.out.substr(0, 2000);
    EXPECT_TRUE(report_test::accepted_by(
        "python3 -c \"import json, sys\nfor line in open(sys.argv[1]): json.loads(line)\"", {json.out}));
}

TEST_F(OutputFlood, AStreamPastASmallLimitFailsItsCheckNamingTheBoundAndTheTotal) {
    // Each stream past the bound, the marker and the golden output among the bytes left out;
    // the exit code is the tool's, so the tool ran to its end.
    const std::string tool = fake_tool(
        "case \"$1\" in\n"
        "  list) head -c 3000 /dev/zero | tr '\\0' a; printf 'IDENTITY\\tSTATUS\\n'; " + std::string{list_hint} + " ;;\n"
        "  setup) head -c 5000 /dev/zero | tr '\\0' e >&2; echo READY:testid >&2; mkdir -p \"$NQR_HOME/drelby/testid/ready\" ;;\n"
        "esac");
    const SuiteRun result =
        run({"--test-threads", "1", "list_empty", "setup"}, {{"VORNIK_BINARY", tool}, {"GOLDEN_OUTPUT_LIMIT", "1024"}});
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(failure_text(result.out, "golden_list_empty"),
              "assertion `left == right` failed\n  left: " + rendered_a(1024) + " and 1992 more bytes, left out\n right: " +
                  list_golden + "\nstdout was cut at the output limit of 1024 bytes (GOLDEN_OUTPUT_LIMIT); the run wrote 3016");
    EXPECT_EQ(failure_text(result.out, "golden_setup"),
              "setup stderr should contain 'READY:testid', got: " + std::string(1024, 'e') +
                  "\nand 3989 more bytes, left out\n"
                  "stderr was cut at the output limit of 1024 bytes (GOLDEN_OUTPUT_LIMIT); the run wrote 5013");

    // The same tool with room enough passes both.
    const SuiteRun roomy =
        run({"--test-threads", "1", "list_empty", "setup"}, {{"VORNIK_BINARY", tool}, {"GOLDEN_OUTPUT_LIMIT", "6000"}});
    EXPECT_NE(roomy.out.find("test golden_setup ... ok\n"), std::string::npos) << roomy.out;
    EXPECT_NE(failure_text(roomy.out, "golden_list_empty").find(" right: "), std::string::npos);
    EXPECT_EQ(failure_text(roomy.out, "golden_list_empty").find("was cut"), std::string::npos);
}

TEST_F(OutputFlood, ACutStandardOutputIsNeverBlessed) {
    // On a copy of the golden files: the suite whose project root SCRATCH_PROJECT_ROOT names.
    const fs::path golden = scratch_ / "root/tests/golden/vornik";
    fs::create_directories(golden.parent_path());
    fs::copy(fs::path{STAND_IN_GOLDEN_DIR}, golden);
    // Kept, the first bytes of this output are the golden file's bytes: only the count tells.
    const std::string tool = fake_tool("printf 'IDENTITY\\tSTATUS\\nmore\\n'\n" + std::string{list_hint});
    const SuiteRun result = run_program(GOLDEN_VORNIK_SCRATCH_ROOT_EXE, {"--exact", "golden_list_empty"},
                                        {{"VORNIK_BINARY", tool},
                                         {"GOLDEN_OUTPUT_LIMIT", "16"},
                                         {"GOLDEN_BLESS", "1"},
                                         {"SCRATCH_PROJECT_ROOT", (scratch_ / "root").string()}});
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(failure_text(result.out, "golden_list_empty"),
              std::string{"assertion `left == right` failed\n  left: "} + list_golden +
                  " and 5 more bytes, left out\n right: " + list_golden +
                  "\nstdout was cut at the output limit of 16 bytes (GOLDEN_OUTPUT_LIMIT); the run wrote 21");
    std::ifstream file{golden / "list_empty.stdout", std::ios::binary};
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>{file}, {}), "IDENTITY\tSTATUS\n");
}

TEST_F(OutputFlood, ALimitThatIsNotAPositiveNumberIsRefusedBeforeAnyTestStarts) {
    for (const char* value : {"0", "-1", "+5", " 5", "5 ", "1k", "1e6", "0x10", "1.5", "99999999999999999999999"}) {
        SCOPED_TRACE(value);
        const SuiteRun result = run({}, {{"GOLDEN_OUTPUT_LIMIT", value}});
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(failure_text(result.err, "main"),
                  "GOLDEN_OUTPUT_LIMIT is `" + std::string{value} +
                      "`, should be a number of bytes greater than 0, such as 67108864 (the default).");
    }
    for (const char* value : {"", "67108864", "0001048576"}) {
        const SuiteRun result = run({"-q"}, {{"GOLDEN_OUTPUT_LIMIT", value}});
        EXPECT_EQ(result.status, 0) << value << "\n" << result.out << result.err;
    }
}

TEST_F(OutputFlood, AProcessLeftHoldingTheOutputIsNamedOnStandardErrorWhateverTheResult) {
    // A listener started in the background keeps the tool's pipes; the tool itself ends at once.
    const std::string listener = "sleep 30 &\n";
    const std::string passes =
        fake_tool(listener + "mkdir -p \"$NQR_HOME/drelby/testid/ready\"\necho READY:testid >&2");
    const std::string fails = fake_tool(listener + "exit 1");
    for (const std::string& tool : {passes, fails}) {
        SCOPED_TRACE(tool);
        const SuiteRun result = run({"--exact", "golden_setup"}, {{"VORNIK_BINARY", tool}});
        EXPECT_EQ(result.status, tool == passes ? 0 : 101) << result.out;
        EXPECT_EQ(result.err, "golden_setup: \"" + tool +
                                  "\" \"setup\" \"testid\" ended, but processes it left behind held its output open; "
                                  "they were stopped\n");
    }
}

}  // namespace
