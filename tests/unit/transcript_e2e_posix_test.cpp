// The failure transcript as a tool's maintainer meets it: golden_vornik run with
// GOLDEN_TRANSCRIPT against fake tools, each failing test's captured output checked whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "unit/suite_run.hpp"

namespace {

namespace fs = std::filesystem;

using unit::Env;
using unit::SuiteRun;

// Each test runs golden_vornik on a single failing golden test with a fake tool, then compares the
// captured section with a text spelled out in full. tmp_ is masked in that section but scratch_ is
// not: the expected texts contain scratch_ paths as they are, so scratch_ must lie outside tmp_.
class Transcript : public unit::SuiteFixture {
protected:
    // The captured output shown for the failing `test`, the only test run, with its home's
    // random name masked as ".tmpXXXXXX" and the temporary directory as "TMP".
    std::string shown_output(const std::string& test, const std::string& tool, Env env = {}) {
        env.emplace_back("VORNIK_BINARY", tool);
        env.emplace_back("GOLDEN_TRANSCRIPT", "1");
        // --exact keeps other tests whose names contain this one out of the run. 101 is the status
        // the Rust test harness ends with when a test failed, so each tool passed here must make
        // its golden test fail.
        const SuiteRun result = run({"--exact", test}, env);
        EXPECT_EQ(result.status, 101) << result.out;
        return section(result.out, test);
    }

    // Cuts out what stands between the test's header and its "thread '...' (" line, then masks
    // what changes from run to run. The line break before "thread" is left out, while the last
    // line of the captured text keeps its own, so expected texts end in "\n". If the header is
    // missing, the second search starts at npos and fails too, and one check covers both.
    std::string section(const std::string& out, const std::string& test) {
        const std::string header = "---- " + test + " stdout ----\n";
        const auto begin = out.find(header);
        const auto end = out.find("\nthread '" + test + "' (", begin);
        if (begin == std::string::npos || end == std::string::npos) {
            ADD_FAILURE() << "no failure section in:\n" << out;
            return {};
        }
        std::string text = out.substr(begin + header.size(), end - begin - header.size());
        text = std::regex_replace(text, std::regex{"\\.tmp[A-Za-z0-9]{6}"}, ".tmpXXXXXX");
        // Searches from the start again after each replacement and stops once the path no longer
        // occurs; "TMP" does not bring it back.
        for (std::size_t at; (at = text.find(tmp_.path().string())) != std::string::npos;) {
            text.replace(at, tmp_.path().string().size(), "TMP");
        }
        return text;
    }

    // The five override lines every tool run shows, for `tool`.
    static std::string env_lines(const std::string& tool) {
        // HOME and USERPROFILE name the same directory and NQR_HOME lies below it. The tool's path
        // is inserted as it is, so it must hold no character that the quoted form would escape,
        // such as a double quote or a backslash.
        return "  env: HOME=\"TMP/.tmpXXXXXX\"\n"
               "  env: USERPROFILE=\"TMP/.tmpXXXXXX\"\n"
               "  env: NQR_HOME=\"TMP/.tmpXXXXXX/.nqr\"\n"
               "  env: VORNIK=\"" + tool + "\"\n"
               "  env: LIVE=\"" + tool + " live\"\n";
    }
};

TEST_F(Transcript, ADirectRunShowsItsOutputAndAStdoutMismatchItsLineDiff) {
    // The doubled backslashes leave the escapes to the shell's printf, which makes the real bytes.
    // Standard output is 17 + 13 = 30 bytes with the carriage return counted. Standard error is 12
    // + 14 = 26, where the byte \377 counts once although it is shown as the three-byte
    // replacement character: the sizes are those of the raw streams, not of the shown text.
    const std::string tool = fake_tool(
        "printf 'IDENTITY\\tSTATUS\\r\\nghost\\tonline\\n'\n"
        "printf 'scan: \\377 odd\\nno final break' >&2");
    EXPECT_EQ(shown_output("golden_list_empty", tool),
              "=== tool run: \"" + tool + "\" \"list\"\n" + env_lines(tool) +
                  "  ended: exit code 0\n"
                  "  stdout: 30 bytes\n"
                  "  | IDENTITY\tSTATUS\\r\n"
                  "  | ghost\tonline\n"
                  "  stderr: 26 bytes\n"
                  "  | scan: \xEF\xBF\xBD odd\n"
                  "  | no final break\n"
                  "  (no line break at the end)\n"
                  "=== stdout against tests/golden/vornik/list_empty.stdout (- expected, + actual)\n"
                  "@@ -1,1 +1,2 @@\n"
                  "-IDENTITY\tSTATUS\n"
                  "+IDENTITY\tSTATUS\\r\n"
                  "+ghost\tonline\n");
}

TEST_F(Transcript, ControlCharactersOnBothStreamsAreShownEscapedSoNoneReachesTheTerminal) {
    // The alternate screen, a cleared screen, a window title, a carriage return over the line,
    // NUL, backspace, DEL and the one-byte CSI (U+009B).
    const std::string tool = fake_tool(
        "printf 'IDENTITY\\tSTATUS\\n\\033[?1049h\\033[2J\\033]0;owned\\007\\rover\\000nul\\b\\177\\302\\233x\\n'\n"
        "printf '\\033[31mred\\033[0m\\r\\000\\n' >&2");
    // The second output line is missing from the golden file, so it appears twice in the block:
    // once under stdout and once as an added line of the diff. Both places have to escape it.
    const std::string shown = shown_output("golden_list_empty", tool);
    const std::string escaped = R"(\u{1b}[?1049h\u{1b}[2J\u{1b}]0;owned\u{7}\rover\0nul\u{8}\u{7f}\u{9b}x)";
    EXPECT_EQ(shown, "=== tool run: \"" + tool + "\" \"list\"\n" + env_lines(tool) +
                         "  ended: exit code 0\n"
                         "  stdout: 53 bytes\n"
                         "  | IDENTITY\tSTATUS\n"
                         "  | " + escaped + "\n"
                         "  stderr: 15 bytes\n"
                         "  | \\u{1b}[31mred\\u{1b}[0m\\r\\0\n"
                         "=== stdout against tests/golden/vornik/list_empty.stdout (- expected, + actual)\n"
                         "@@ -1,1 +1,2 @@\n"
                         " IDENTITY\tSTATUS\n"
                         "+" + escaped + "\n");
    // Whatever the wording, the block holds no control character but tab and line feed.
    for (std::size_t at = 0; at < shown.size(); ++at) {
        const auto byte = static_cast<unsigned char>(shown[at]);
        // Tab and line feed are let through because the transcript uses them for its own layout.
        const bool c0 = byte < 0x20 && byte != '\t' && byte != '\n';
        // In UTF-8 the control characters U+0080 to U+009F are C2 followed by 80 to 9F. From C2 A0
        // on the characters are no longer controls, hence the bound, and the size check keeps the
        // look ahead inside the text.
        const bool c1 = byte == 0xC2 && at + 1 < shown.size() && static_cast<unsigned char>(shown[at + 1]) < 0xA0;
        EXPECT_FALSE(c0 || c1 || byte == 0x7f) << "raw control character at " << at << ":\n" << shown;
    }
}

TEST_F(Transcript, APipelineShowsTheShellItsCommandLineAndTheToolsPath) {
    // The quote and the space force real shell quoting. Inside the single-quoted path the shell
    // needs '\'' for the quote, and the transcript's quoted form doubles that backslash, which
    // takes four backslashes in the literal below. PATH starts with /usr/bin so that the shell
    // shown is /usr/bin/bash.
    const fs::path dir = scratch_ / "it's here";
    fs::create_directories(dir);
    const std::string tool = (dir / "vor nik").string();
    // The unnamed stream is closed at the end of this statement, before the script is run; Linux
    // refuses to execute a file that is still open for writing. $2 is the receiver, as $1 is
    // "deliver".
    std::ofstream{tool} << "#!/bin/sh\necho \"no such perch: $2\" >&2\nexit 3\n";
    // A file made by a stream has no execute permission, so the tool could not be started without
    // this.
    fs::permissions(tool, fs::perms::owner_all);
    // The shell's path as it was found on the search path.
    EXPECT_EQ(shown_output("golden_deliver_no_target", tool, {{"PATH", "/usr/bin:/bin"}}),
              "=== tool run: \"/usr/bin/bash\" \"-c\" \"echo 'msg' | '" + scratch_.string() +
                  "/it'\\\\''s here/vor nik' deliver nosuchid fromid\"\n" + env_lines(tool) +
                  "  ended: exit code 3\n"
                  "  stdout: empty\n"
                  "  stderr: 24 bytes\n"
                  "  | no such perch: nosuchid\n");
}

TEST_F(Transcript, EndsBySignalAndStartFailuresAreShownAndLongStreamsCut) {
    // 100,000 bytes on standard output: the first 64 KiB shown, the rest counted.
    const std::string flood = fake_tool("head -c 100000 /dev/zero | tr '\\0' x\nkill -9 $$");
    // The shell kills itself only after the pipeline has finished, so all 100,000 bytes are
    // written before signal 9 ends it. 100000 - 65536 = 34464 bytes are left out, and that count
    // stands where an uncut stream would have its note on the missing final line break.
    const std::string shown = shown_output("golden_stop_all", flood);
    EXPECT_EQ(shown, "=== tool run: \"" + flood + "\" \"stop\" \"--all\"\n" + env_lines(flood) +
                         "  ended: signal 9\n"
                         "  stdout: 100000 bytes\n"
                         "  | " + std::string(65536, 'x') + "\n"
                         "  [34464 bytes left out]\n"
                         "  stderr: empty\n");

    // Nothing creates this path, so the start fails with error code 2. The command and its
    // environment are still shown, but one "not started" line replaces the ending and both
    // streams.
    const std::string absent = (scratch_ / "absent").string();
    EXPECT_EQ(shown_output("golden_setup", absent),
              "=== tool run: \"" + absent + "\" \"setup\" \"testid\"\n" + env_lines(absent) +
                  "  not started: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n");
}

TEST_F(Transcript, PassingTestsShowItOnlyWithShowOutputAndOffMeansNothingWritten) {
    // No VORNIK_BINARY here: the test has to pass, so the suite runs with its usual tool.
    const Env on{{"GOLDEN_TRANSCRIPT", "1"}};
    const SuiteRun quiet = run({"--exact", "golden_deliver"}, on);
    EXPECT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("=== tool run"), std::string::npos) << quiet.out;

    // With --show-output, all three runs of the passing test, in their order.
    const SuiteRun shown = run({"--exact", "golden_deliver", "--show-output"}, on);
    // Each "(  .*\n)*" takes only lines indented by two spaces, and "." does not cross a line
    // break. A fourth run or any unindented line between the three would therefore break the
    // match, and the last "\n" demands an empty line right after the third run.
    const std::regex runs{"---- golden_deliver stdout ----\n"
                          "=== tool run: \"[^\"]*\" \"setup\" \"recvr\"\n(  .*\n)*"
                          "=== tool run: \"[^\"]*/bash\" \"-c\" \"echo 'hello world' \\| '[^']*' deliver recvr senderid\"\n(  .*\n)*"
                          "=== tool run: \"[^\"]*\" \"stop\" \"recvr\"\n(  .*\n)*\n"};
    EXPECT_TRUE(std::regex_search(shown.out, runs)) << shown.out;

    // "0" and the empty value are off: the failing test's section holds nothing but its failure.
    const std::string tool = fake_tool("exit 4");
    // The empty value is still passed as a set variable, which is a different case from leaving it
    // out. The tool's status 4 makes the golden test fail, so that its section is printed at all.
    for (const char* off : {"0", ""}) {
        const SuiteRun result = run({"--exact", "golden_stop_all"}, {{"VORNIK_BINARY", tool}, {"GOLDEN_TRANSCRIPT", off}});
        EXPECT_NE(result.out.find("---- golden_stop_all stdout ----\n\nthread 'golden_stop_all' ("), std::string::npos)
            << off << "\n" << result.out;
    }
}

TEST_F(Transcript, ReachesTheJunitSystemOut) {
    const std::string tool = fake_tool("echo 'half a list'\nexit 5");
    // Calls run directly, because shown_output would look for the plain-text header that section
    // needs.
    const SuiteRun result = run({"--exact", "golden_list_empty", "-Z", "unstable-options", "--format", "junit"},
                                {{"VORNIK_BINARY", tool}, {"GOLDEN_TRANSCRIPT", "1"}, {"TEST_BOOTSTRAP", "1"}});
    EXPECT_EQ(result.status, 101);
    // Each line of the captured output is a CDATA section of its own.
    EXPECT_NE(result.out.find("<system-out><![CDATA[=== tool run: \"" + tool + "\" \"list\"]]>&#xA;"), std::string::npos)
        << result.out;
    // The pieces are matched as one string, which also checks their order and that the line breaks
    // stand between the CDATA sections as &#xA;. The 12 bytes are "half a list" and its line
    // break.
    EXPECT_NE(result.out.find("<![CDATA[  ended: exit code 5]]>&#xA;<![CDATA[  stdout: 12 bytes]]>&#xA;"
                              "<![CDATA[  | half a list]]>&#xA;"),
              std::string::npos)
        << result.out;
}

}  // namespace
