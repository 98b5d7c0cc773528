// A whole stream against its golden text: the failure a person reads, the paths a run can print,
// and what blessing refuses. Whole runs, blessed and run again, are in scenario_registry_posix_test.
#include "scenario/stream_match.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>

#include "scenario/golden_files.hpp"
#include "tool/tool_location.hpp"
#include "tool/tool_search.hpp"
#include "unit/raised_failure.hpp"

namespace golden {
namespace {

namespace fs = std::filesystem;
using testing::message_of;

// Builds a buffer the way a capture fills one: room is asked for, the bytes are copied in and then
// committed. `left_out` counts the bytes beyond those held.
ByteBuffer buffer_of(std::string_view bytes, std::size_t left_out = 0) {
    ByteBuffer buffer;
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) {
        std::memcpy(buffer.spare(bytes.size()).data(), bytes.data(), bytes.size());
        buffer.commit(bytes.size());
    }
    buffer.leave_out(left_out);
    return buffer;
}

Placeholders sample() {
    Placeholders placeholders;
    placeholders.paths = {{"[HOME]", {"/tmp/.tmpAbc123"}}, {"[TMP]", {"/tmp"}}};
    placeholders.own.push_back(
        std::get<OwnPlaceholder>(placeholders.own_placeholder("[TIME]", "[0-9]{2}:[0-9]{2}:[0-9]{2}")));
    return placeholders;
}

TEST(StreamMatch, AMismatchNamesTheGoldenFileAndDiffsItAgainstTheOutputInGoldenForm) {
    // The text to compare goes to mismatch_message as an argument of its own, so the buffer in the
    // check can stay empty.
    const ByteBuffer bytes = buffer_of("");
    const StreamCheck check{"setup", "stderr", ".stderr", bytes, false, false};
    // The unchanged lines show as the golden file has them, the changed one as the run wrote
    // it with its known paths as placeholders.
    EXPECT_EQ(mismatch_message(check, "IDENTITY\tSTATUS\ncreated [HOME]/.nqr at [TIME]\nbye [..]\n",
                               "IDENTITY\tSTATUS\r\ncreated /tmp/.tmpAbc123/.nqr at 10:11:12\r\nfarewell from /tmp/x\r\n",
                               sample(), std::nullopt),
              "setup stderr does not match tests/golden/vornik/setup.stderr (- expected, + actual):\n"
              "@@ -1,3 +1,3 @@\n"
              " IDENTITY\tSTATUS\n"
              " created [HOME]/.nqr at [TIME]\n"
              "-bye [..]\n"
              "+farewell from [TMP]/x");
    // The three bytes held are "a\nb", so the hunk goes from one line to two, and the note on the
    // cut follows the diff.
    EXPECT_EQ(mismatch_message(check, "a\n", "a\nb", sample(), StreamCut{"stderr", 3, 9}),
              "setup stderr does not match tests/golden/vornik/setup.stderr (- expected, + actual):\n"
              "@@ -1,1 +1,2 @@\n a\n+b\n"
              "stderr was cut at the output limit of 3 bytes (GOLDEN_OUTPUT_LIMIT); the run wrote 9");
}

TEST(StreamMatch, ALongDiffIsCutAtTheMessageBoundOnAWholeLine) {
    std::string actual;
    // Three times the bound leaves no doubt that the diff has to be cut.
    for (int line = 0; actual.size() < 3 * message_side_limit; ++line) actual += "line " + std::to_string(line) + "\n";
    const ByteBuffer bytes = buffer_of("");
    const StreamCheck check{"list_empty", "stdout", ".stdout", bytes, false, false};
    const std::string message = mismatch_message(check, "", actual, sample(), std::nullopt);
    const std::string header =
        "list_empty stdout does not match tests/golden/vornik/list_empty.stdout (- expected, + actual):\n";
    // An empty golden text has no lines, hence -0,0. The new side's count depends on how many
    // lines the loop made, so the comparison stops at the comma.
    ASSERT_TRUE(message.starts_with(header + "@@ -0,0 +1,")) << message.substr(0, 200);
    // The bound applies to the diff; the 64 bytes leave room for the closing note.
    EXPECT_LE(message.size(), header.size() + message_side_limit + 64);
    const std::size_t last_line = message.rfind('\n');
    EXPECT_TRUE(message.substr(last_line + 1).starts_with("  [")) << message.substr(last_line);
    EXPECT_TRUE(message.ends_with(" more bytes of the diff, left out]")) << message.substr(last_line);
    // Without the note, what remains ends in the last diff line that was kept.
    const std::string before_note = message.substr(0, last_line);
    EXPECT_TRUE(before_note.substr(before_note.rfind('\n') + 1).starts_with("+line ")) << "cut on a whole line";
}

TEST(StreamMatch, AMismatchsDiffKeepsTheContextAndBoundItsCheckCarries) {
    const ByteBuffer bytes = buffer_of("");
    const StreamCheck narrow{"setup", "stderr", ".stderr", bytes, false, false, {.context = 0}};
    EXPECT_EQ(mismatch_message(narrow, "a\nb\nc\n", "a\nB\nc\n", sample(), std::nullopt),
              "setup stderr does not match tests/golden/vornik/setup.stderr (- expected, + actual):\n"
              "@@ -2,1 +2,1 @@\n-b\n+B");
    // The diff "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n" is 28 bytes; 20 hold its first two lines.
    const StreamCheck short_one{"setup", "stderr", ".stderr", bytes, false, false, {.shown = 20}};
    EXPECT_EQ(mismatch_message(short_one, "a\nb\nc\n", "a\nB\nc\n", sample(), std::nullopt),
              "setup stderr does not match tests/golden/vornik/setup.stderr (- expected, + actual):\n"
              "@@ -1,3 +1,3 @@\n a\n  [9 more bytes of the diff, left out]");
}

// Nothing is read or written before the refusal: the project's own golden files are safe.
TEST(StreamMatch, BlessingRefusesACutStreamAndOneHeldOpenByLeftovers) {
    // Seven bytes held and 93 left out make the 100 in the message.
    const ByteBuffer cut = buffer_of("partial", 93);
    EXPECT_EQ(message_of([&] {
                  // Of the two flags at the end, the first asks for blessing and the second says
                  // that leftovers held the stream open.
                  check_stream_matches({"setup", "stderr", ".stderr", cut, true, false}, sample());
              }),
              "tests/golden/vornik/setup.stderr was not blessed: stderr was cut at the output limit of 7 bytes "
              "(GOLDEN_OUTPUT_LIMIT); the run wrote 100");
    const ByteBuffer held = buffer_of("tick\n");
    EXPECT_EQ(message_of([&] {
                  check_stream_matches({"list_empty", "stdout", ".stdout", held, true, true}, sample());
              }),
              "tests/golden/vornik/list_empty.stdout was not blessed: processes the run left behind held its output "
              "open until they were stopped, so it holds whatever they wrote by then");
    // This works for setup.stderr only as long as the project has no such golden file;
    // list_empty.stdout does exist, as the next test reads it.
    EXPECT_FALSE(std::filesystem::exists(golden_file("setup", ".stderr")));
}

TEST(StreamMatch, WithoutBlessingACutStreamMatchesNothing) {
    // The checked-in file's own text, whatever a blessing put there, cut one byte short of the end.
    const std::string golden = golden_stdout("list_empty");
    // The held text equals the golden text, so the byte left out is the sole reason to fail.
    const ByteBuffer cut = buffer_of(golden, 1);
    const std::string message =
        message_of([&] { check_stream_matches({"list_empty", "stdout", ".stdout", cut, false, false}, sample()); });
    // With no differing line to show, the message has neither the diff nor its "(- expected, +
    // actual)" legend.
    EXPECT_EQ(message, "list_empty stdout does not match tests/golden/vornik/list_empty.stdout\n"
                       "stdout was cut at the output limit of " + std::to_string(golden.size()) +
                           " bytes (GOLDEN_OUTPUT_LIMIT); the run wrote " + std::to_string(golden.size() + 1));
}

TEST(StreamMatch, APathPrintsInEachFormTheRunCanGiveIt) {
    const std::filesystem::path tmp = std::filesystem::temp_directory_path();
    const std::vector<std::string> forms = Placeholders::path_forms(tmp / "");
    ASSERT_FALSE(forms.empty());
    for (const std::string& form : forms) {
        EXPECT_FALSE(form.ends_with('/') || form.ends_with('\\')) << form << ": a trailing separator is dropped";
        EXPECT_EQ(std::count(forms.begin(), forms.end(), form), 1) << form;
    }
    EXPECT_TRUE(Placeholders::path_forms("").empty());
    EXPECT_TRUE(Placeholders::path_forms(tmp.root_path()).empty()) << "a root would stand in every path";
    const Placeholders run = Placeholders::of_run(tmp / ".tmpAbc123", default_tool_path());
    ASSERT_EQ(run.paths.size(), 5u);
    EXPECT_EQ(run.paths[0].name, "[HOME]");
    EXPECT_EQ(run.paths[1].name, "[TMP]");
    EXPECT_EQ(run.paths[2].name, "[CWD]");
    EXPECT_EQ(run.paths[3].name, "[ROOT]");
    EXPECT_EQ(run.paths[4].name, "[TOOL]");
    // The native form (backslashes on Windows) and the slash form alike.
    const fs::path nqr = tmp / ".tmpAbc123" / ".nqr";
    const std::string native_separator(1, static_cast<char>(fs::path::preferred_separator));
    for (const auto& [line, golden_line] : {std::pair{"created " + nqr.generic_string(), std::string{"created [HOME]/.nqr"}},
                                            std::pair{"created " + nqr.string(), "created [HOME]" + native_separator + ".nqr"}}) {
        EXPECT_TRUE(run.line_matches(golden_line, line)) << line;
        EXPECT_EQ(run.redacted_line(line), golden_line);
    }
}

}  // namespace
}  // namespace golden

namespace golden {
namespace {

// Blessed from a shell in the checkout, a printed working directory is the root's text too; as
// [ROOT] it would fail under CTest, where the suite runs in build/tests. Started in the temporary
// folder, the suite has not made that the tool's folder: it stays [TMP].
TEST(StreamMatch, AWorkingDirectoryThatIsTheRootIsBlessedAsTheWorkingDirectory) {
    const fs::path before = fs::current_path();
    const fs::path tmp = fs::temp_directory_path();
    fs::current_path(project_root());
    const Placeholders in_root = Placeholders::of_run(tmp / ".tmpAbc123", default_tool_path());
    fs::current_path(tmp);
    const Placeholders in_tmp = Placeholders::of_run(tmp / ".tmpAbc123", default_tool_path());
    fs::current_path(before);
    const std::string root = project_root().generic_string();
    EXPECT_EQ(in_root.redacted_line("cwd " + root + " log " + root + "/out.log"), "cwd [CWD] log [CWD]/out.log");
    EXPECT_EQ(in_tmp.redacted_line("tmp " + tmp.generic_string() + " x"), "tmp [TMP] x");
}

TEST(StreamMatch, ABareToolNameStandsForTheProgramPathFinds) {
    // A shell every system has on PATH: sh on POSIX, cmd on Windows.
    std::string name = "sh";
    std::optional<std::filesystem::path> found = found_on_path(name);
    if (!found) found = found_on_path(name = "cmd");
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->has_parent_path()) << *found;
    const Placeholders run = Placeholders::of_run("/tmp/.tmpAbc123", name);
    EXPECT_TRUE(run.line_matches("ran [TOOL]", "ran " + found->generic_string()));
    EXPECT_FALSE(found_on_path("no-such-program-anywhere-3f9").has_value());
}

}  // namespace
}  // namespace golden

namespace golden {
namespace {

// Made from the whole output, not a cut copy: a long output's one changed line is what shows.
TEST(StreamMatch, TheDiffOfALongOutputShowsTheOneLineThatDiffers) {
    std::string golden;
    std::string actual;
    for (int line = 1; line <= 100000; ++line) {
        const std::string n = std::to_string(line);
        golden += "line " + n + " took [..] ms\n";
        actual += line == 50001 ? "line 50001 failed\n" : "line " + n + " took 3 ms\n";
    }
    const ByteBuffer bytes = buffer_of("");
    const StreamCheck check{"list_empty", "stdout", ".stdout", bytes, false, false};
    EXPECT_EQ(mismatch_message(check, golden, actual, sample(), std::nullopt),
              "list_empty stdout does not match tests/golden/vornik/list_empty.stdout (- expected, + actual):\n"
              "@@ -49998,7 +49998,7 @@\n"
              " line 49998 took [..] ms\n line 49999 took [..] ms\n line 50000 took [..] ms\n"
              "-line 50001 took [..] ms\n+line 50001 failed\n"
              " line 50002 took [..] ms\n line 50003 took [..] ms\n line 50004 took [..] ms");
}

}  // namespace
}  // namespace golden
