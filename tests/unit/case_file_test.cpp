// Case files as text: what the parser makes of good ones, the exact place and words of what is
// wrong with bad ones, and blessing's rewrite of a file's steps.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "scenario/case_blessing.hpp"
#include "scenario/case_file.hpp"
#include "scenario/case_run.hpp"

namespace {

using golden::BlessedStep;
using golden::CaseError;
using golden::CaseFile;
using golden::CaseStep;
using golden::parse_case;

// A text that does not parse fails the test through ADD_FAILURE, which does not stop it, and an
// empty CaseFile comes back. Callers that index into the steps or declarations therefore assert
// the size first, so a failed parse ends the test there and not in a read past the end of a
// vector.
CaseFile parsed(const std::string& text) {
    auto result = parse_case(text);
    if (const auto* error = std::get_if<CaseError>(&result)) {
        ADD_FAILURE() << error->at.line << ":" << error->at.column << ": " << error->what << "\n" << text;
        return {};
    }
    return std::get<CaseFile>(result);
}

TEST(CaseFile, StepsAndWhatTheyShow) {
    const std::string text =
        "# Title\n"
        "Prose with `$ vornik` in it, and a block that is not a case:\n"
        "```sh\n"
        "$ not a step\n"
        "```\n"
        "```console\n"
        "? placeholder [TIME] [0-9]+:[0-9]+\n"
        "? capture [ID] [a-z]+\n"
        "$ vornik setup testid\n"
        "? stderr\n"
        "READY:[ID]\n"
        "$ vornik list   \n"
        "IDENTITY\tSTATUS\n"
        "\\$ a dollar, \\? a question, \\\\ a backslash\n"
        "\n"
        "? stderr contains hint\n"
        "? status 3\n"
        "```\n"
        "~~~~ console title\n"
        "$ echo 'a | b' | vornik deliver x y\n"
        "```\n"
        "~~~~\n";
    // The fence `~~~~ console title` opens a case block as well: blanks may stand before the word
    // console, and further words may follow it.
    const CaseFile file = parsed(text);
    ASSERT_EQ(file.declarations.size(), 2u);
    EXPECT_EQ(file.declarations[0].kind, golden::CaseDeclaration::Kind::Placeholder);
    EXPECT_EQ(file.declarations[0].name, "[TIME]");
    EXPECT_EQ(file.declarations[0].pattern, "[0-9]+:[0-9]+");
    EXPECT_EQ(file.declarations[1].kind, golden::CaseDeclaration::Kind::Capture);
    EXPECT_EQ(file.declarations[1].at, (golden::CasePlace{8, 1}));
    // Two steps come from the first console block and one from the second. The `$` line inside the
    // sh block and the `$ vornik` in the prose must not add to this count.
    ASSERT_EQ(file.steps.size(), 3u);

    const CaseStep& setup = file.steps[0];
    EXPECT_EQ(setup.command, "vornik setup testid");
    EXPECT_EQ(setup.at, (golden::CasePlace{9, 1}));
    // The step has no '? status' line, so the field stays empty. That is kept apart from a written
    // status of 0, because blessing treats the two differently.
    EXPECT_FALSE(setup.status);
    // The '? stderr' line follows the command directly, so nothing was collected for stdout, and
    // the line after it goes to stderr until the next step begins.
    EXPECT_TRUE(setup.out.lines.empty());
    EXPECT_EQ(setup.err.lines, (std::vector<std::string>{"READY:[ID]"}));
    EXPECT_EQ(setup.err.line_numbers, (std::vector<std::size_t>{11}));

    const CaseStep& list = file.steps[1];
    EXPECT_EQ(list.command, "vornik list") << "blanks at the end are no part of the command";
    // Only a backslash at the start of the line is an escape, so `\$` becomes `$`, while the `\?`
    // and `\\` further along stay as written. The blank line before '? stderr contains' is
    // expected output too and shows up as an empty last entry.
    EXPECT_EQ(list.out.lines, (std::vector<std::string>{"IDENTITY\tSTATUS", "$ a dollar, \\? a question, \\\\ a backslash", ""}));
    EXPECT_EQ(list.out.first_line, 13u);
    // A stream checked by markers stores the text after 'contains' in markers and not in lines.
    EXPECT_EQ(list.err.markers, (std::vector<std::string>{"hint"}));
    EXPECT_EQ(list.status, 3);
    // The body runs from the line after the step's to the block's closing fence.
    EXPECT_EQ(text.substr(list.body_begin, list.body_end - list.body_begin),
              "IDENTITY\tSTATUS\n\\$ a dollar, \\? a question, \\\\ a backslash\n\n? stderr contains hint\n? status 3\n");

    // A longer fence holds a shorter one as output.
    EXPECT_EQ(file.steps[2].command, "echo 'a | b' | vornik deliver x y");
    EXPECT_EQ(file.steps[2].out.lines, (std::vector<std::string>{"```"}));
}

TEST(CaseFile, CarriageReturnsAreNoPartOfLinesAndStepsKeepTheirLineBreaks) {
    const CaseFile file = parsed("```console\r\n$ vornik list\r\nIDENTITY\r\n? status 1\r\n```\r\n");
    ASSERT_EQ(file.steps.size(), 1u);
    EXPECT_EQ(file.steps[0].command, "vornik list");
    EXPECT_EQ(file.steps[0].out.lines, (std::vector<std::string>{"IDENTITY"}));
    EXPECT_EQ(file.steps[0].status, 1);
    // The parser drops the carriage returns from the lines but records the break here, so that
    // blessing can write new lines the way the file already ends its lines.
    EXPECT_EQ(file.steps[0].line_break, "\r\n");
}

TEST(CaseFile, AByteOrderMarkIsNoPartOfTheFirstLineAndBlessingKeepsIt) {
    const std::string text = "\xEF\xBB\xBF```console\n$ vornik list\n```\n";
    const CaseFile file = parsed(text);
    ASSERT_EQ(file.steps.size(), 1u);
    EXPECT_EQ(file.steps[0].at.line, 2u);
    std::vector<std::optional<BlessedStep>> blessed(1);
    // The values are the exit status, stdout and stderr. With status 0 and an empty stderr, and no
    // '? status' line in the step so far, only the stdout line is added to the file.
    blessed[0] = BlessedStep{0, std::string{"IDENTITY\n"}, std::string{}};
    EXPECT_EQ(golden::blessed_case_text(text, file, blessed), "\xEF\xBB\xBF```console\n$ vornik list\nIDENTITY\n```\n");
    const auto unclosed = parse_case("\xEF\xBB\xBF  ```console\n$ vornik list\n");
    ASSERT_TRUE(std::holds_alternative<CaseError>(unclosed));
    EXPECT_EQ(std::get<CaseError>(unclosed).at.line, 1u);
    // Columns do not count the mark: the two blanks are columns 1 and 2, so the fence is reported
    // at column 3.
    EXPECT_EQ(std::get<CaseError>(unclosed).at.column, 3u);
}

TEST(CaseFile, AFileWithoutConsoleBlocksHasNoSteps) {
    EXPECT_TRUE(parsed("").steps.empty());
    // Outside a console block a line that starts with '$ ' is prose, so this text parses without
    // an error and has no steps.
    EXPECT_TRUE(parsed("just prose\n$ vornik list\n").steps.empty());
}

// Places are a line and a column, both counted from 1. In '? status x1' the number is expected
// after nine characters, hence column 10; for a bare '? status' the place is column 9, one past
// the end of the line.
TEST(CaseFile, BadFilesNameTheLineColumnAndWhatWasExpected) {
    struct Bad {
        std::string text;
        CaseError error;
    };
    // The messages are compared in full, so a change of wording in the parser has to be made here
    // too. The row with `~~~` under a `~~~~` fence shows that a shorter fence does not close a
    // block, and the one with 99999999999 that a number too large for a status is refused, not
    // wrapped.
    const std::vector<Bad> table = {
        {"```console\n$\n```\n", {{2, 1}, "expected a command after '$ ': a step without a command runs nothing"}},
        {"```console\n$   \n```\n", {{2, 1}, "expected a command after '$ ': a step without a command runs nothing"}},
        {"```console\n$vornik\n```\n",
         {{2, 2}, "expected a space after '$' (a line of output that starts with '$' is written '\\$')"}},
        {"```console\n$ vornik list\n? status x1\n```\n",
         {{3, 10}, "expected an exit status (a number) after '? status', found 'x1'"}},
        {"```console\n$ vornik list\n? status\n```\n",
         {{3, 9}, "expected an exit status (a number) after '? status', found ''"}},
        {"```console\n$ vornik list\n? status 1\n? status 2\n```\n",
         {{4, 3}, "a step has one '? status' line, and this is its second"}},
        {"text\n\n```console\n$ vornik list\nIDENTITY\n",
         {{3, 1}, "this ```console block is never closed: expected a line of ``` to end it"}},
        {"  ~~~~console\n$ vornik list\n~~~\n",
         {{1, 3}, "this ```console block is never closed: expected a line of ~~~~ to end it"}},
        {"```console\n$ vornik list\nok \xff here\n```\n",
         {{3, 4}, "expected UTF-8 text: a case file is text, and these bytes are none"}},
        {"```console\n? placeholder [TIME] a*\n$ vornik list\n```\n",
         {{2, 22}, "the pattern `a*` of `[TIME]` matches the empty text"}},
        {"```console\n? capture [id] a+\n$ vornik list\n```\n",
         {{2, 11}, "the placeholder `[id]` is no name in brackets of capitals, digits and underscores"}},
        {"```console\n? capture [ID]\n$ vornik list\n```\n",
         {{2, 11}, "expected a name and a pattern: '? capture [NAME] PATTERN'"}},
        {"```console\n$ vornik list\n? capture [ID] a+\n```\n",
         {{3, 1}, "'? capture' stands before the first step of its block"}},
        {"```console\n$ vornik setup a\n? stderr\nREADY:[ID]\n```\n```console\n? capture [ID] a+\n$ vornik list\n```\n",
         {{4, 7}, "[ID] is used before line 7 declares it"}},
        {"```console\nIDENTITY\n$ vornik list\n```\n", {{2, 1}, "expected '$ ' and a command: output stands after its step"}},
        {"```console\n$ vornik list\n?status 1\n```\n",
         {{3, 2}, "expected a space after '?' (a line of output that starts with '?' is written '\\?')"}},
        {"```console\n$ vornik list\n? exit 1\n```\n",
         {{3, 3}, "expected 'status', 'stdout', 'stderr', 'placeholder' or 'capture' after '? ', found 'exit'"}},
        {"```console\n$ vornik list\n? stderr contains x\nmore\n```\n",
         {{4, 1}, "expected '? stderr contains ...' or a new step: a stream checked by markers is not also given whole"}},
        {"```console\n$ vornik list\n? stderr\nx\n? stderr contains y\n```\n",
         {{5, 3}, "this step's stderr is given whole already; a stream is checked whole or by markers"}},
        {"```console\n$ vornik list\n? stderr\n? stderr\n```\n", {{4, 3}, "this step's stderr was given already"}},
        {"```console\n$ vornik list\n? stdout includes x\n```\n",
         {{3, 10}, "expected '? stdout' alone, or '? stdout contains TEXT'"}},
        // A marker of only a carriage return and blanks would be written back as a line break.
        {"```console\n$ vornik list\n? stderr contains \r \n```\n",
         {{3, 10}, "expected '? stderr' alone, or '? stderr contains TEXT'"}},
        {"```console\n$ vornik list\n? status 99999999999\n```\n",
         {{3, 10}, "expected an exit status (a number) after '? status', found '99999999999'"}},
    };
    for (const Bad& bad : table) {
        const auto result = parse_case(bad.text);
        // get_if gives null when the text parsed after all. The assertion must come before the
        // pointer is used, and it ends the test at the first such row.
        const auto* error = std::get_if<CaseError>(&result);
        ASSERT_NE(error, nullptr) << bad.text;
        EXPECT_EQ(*error, bad.error) << bad.text << "\n" << error->at.line << ":" << error->at.column << ": "
                                     << error->what;
    }
    // The library's own words end the message of a pattern that does not compile.
    const auto invalid = parse_case("```console\n? placeholder [TIME] [b-a]\n$ vornik list\n```\n");
    ASSERT_TRUE(std::holds_alternative<CaseError>(invalid));
    EXPECT_EQ(std::get<CaseError>(invalid).at, (golden::CasePlace{2, 22}));
    // Only the start is compared, since the rest depends on the regular expression library in use.
    EXPECT_TRUE(std::get<CaseError>(invalid).what.starts_with("the pattern `[b-a]` of `[TIME]` is not supported: "));
    const auto long_pattern = parse_case("```console\n? placeholder [T] " + std::string(300, 'a') + "\n```\n");
    ASSERT_TRUE(std::holds_alternative<CaseError>(long_pattern));
    EXPECT_EQ(std::get<CaseError>(long_pattern).what, "a pattern is at most 256 bytes long");
    const auto long_number = parse_case("```console\n? placeholder [T] a{1234567}\n```\n");
    ASSERT_TRUE(std::holds_alternative<CaseError>(long_number));
    // The place is where the pattern starts, column 19 after the 18 characters of '? placeholder
    // [T] ', and not the seven-digit number inside it.
    EXPECT_EQ(std::get<CaseError>(long_number),
              (CaseError{{2, 19}, "a number in a pattern has at most 6 digits (write a longer run of digits as [0-9] "
                                  "classes)"}));
    for (const std::string pattern : {"a**", "a+*", "a*{2}", "a{2}+", "a*??"}) {
        const auto nested = parse_case("```console\n? placeholder [T] " + pattern + "\n```\n");
        ASSERT_TRUE(std::holds_alternative<CaseError>(nested)) << pattern;
        EXPECT_TRUE(std::get<CaseError>(nested).what.starts_with("a repeat in a pattern follows another")) << pattern;
    }
    // These come close to the errors above but are valid: a lazy repeat, repeat signs inside a
    // class or behind a backslash, a group between two repeats, a `]` that is literal because it
    // comes first in its class, and an escaped bracket that needs no partner.
    for (const std::string pattern : {"ba*?", "a+?b", "[*+]+", "b\\**", "(ab*)+", "a{2,3}?", "[]a]", "[^]a]", "\\(a"}) {
        EXPECT_TRUE(std::holds_alternative<CaseFile>(parse_case("```console\n? placeholder [T] " + pattern + "\n```\n")))
            << pattern;
    }
    // The length is passed because the literal contains a NUL, at which a string built from the
    // bare pointer would end.
    const auto control = parse_case(std::string{"```console\n? placeholder [T] ab\0c\n```\n", 36});
    ASSERT_TRUE(std::holds_alternative<CaseError>(control));
    // Here the column is that of the character itself: the pattern starts at 19 with 'a', 'b' is
    // at 20 and the NUL at 21.
    EXPECT_EQ(std::get<CaseError>(control), (CaseError{{2, 21}, "a pattern holds no control characters (write \\t for a tab)"}));
    // The column is that of the bracket left alone. In `(a[)]` the `)` is inside a class and
    // closes nothing, so the `(` at 19 is reported; in `[]a` the first `]` is a literal member, so
    // the `[` stays open.
    for (const auto& [pattern, column] : std::vector<std::pair<std::string, std::size_t>>{
             {"a(b", 20}, {"a)b", 20}, {"[ab", 19}, {"(a[)]", 19}, {"[]a", 19}}) {
        const auto open = parse_case("```console\n? placeholder [T] " + pattern + "\n```\n");
        ASSERT_TRUE(std::holds_alternative<CaseError>(open)) << pattern;
        EXPECT_EQ(std::get<CaseError>(open),
                  (CaseError{{2, column}, "this bracket of the pattern has no partner (a literal one is written with "
                                          "'\\' in front)"}))
            << pattern;
    }
    const auto lone = parse_case("```console\n? placeholder [T] ab\\\n```\n");
    ASSERT_TRUE(std::holds_alternative<CaseError>(lone));
    EXPECT_EQ(std::get<CaseError>(lone), (CaseError{{2, 19}, "a pattern ends with a lone '\\' (write '\\\\' for a backslash)"}));
    EXPECT_EQ(golden::case_error_text("tests/cases/a.case.md", {{3, 10}, "what"}), "tests/cases/a.case.md:3:10: what");
}

// Round trip between escaped_output_line and the parser: blessing writes program output into a
// case file, and the next parse has to read back the same lines. Left unescaped, '$ x' would start
// a second step, '? status 1' would set the status, and the fence of three backticks would close
// the block early.
TEST(CaseFile, OutputThatLooksLikeTheFormIsEscapedAndParsesBack) {
    const std::vector<std::string> lines = {"$ x", "$", "?", "? status 1", "\\", "\\n", "```", "  ~~~~ a", "plain", "",
                                            " $ indented"};
    std::string text = "```console\n$ vornik list\n";
    for (const std::string& line : lines) text += golden::escaped_output_line(line) + "\n";
    text += "```\n";
    const CaseFile file = parsed(text);
    ASSERT_EQ(file.steps.size(), 1u);
    EXPECT_EQ(file.steps[0].out.lines, lines);
    EXPECT_EQ(golden::escaped_output_line("plain"), "plain");
    EXPECT_EQ(golden::escaped_output_line("$ x"), "\\$ x");
}

TEST(CaseBlessing, OnlyTheStepsThatDifferAreRewrittenAndEveryOtherByteStays) {
    const std::string text =
        "# Prose stays\n\n"
        "```console\n"
        "? capture [ID] [a-z]+\n"
        "$ vornik setup a\n"
        "? stderr contains READY\n"
        "$ vornik list\n"
        "IDENTITY\n"
        "[..]\n"
        "$ vornik foobar\n"
        "```\n"
        "More prose.\n";
    const CaseFile file = parsed(text);
    ASSERT_EQ(file.steps.size(), 3u);
    // There is one entry for each step, in the order of file.steps. An empty entry leaves the
    // bytes of that step as they are, so the placeholder line [..] and the marker of the first two
    // steps survive.
    std::vector<std::optional<BlessedStep>> blessed(3);
    EXPECT_EQ(golden::blessed_case_text(text, file, blessed), text) << "nothing blessed, nothing changed";
    // The last step got expectations; the others matched and are left alone.
    blessed[2] = BlessedStep{2, std::string{}, std::string{"vornik: unknown command 'foobar'\n\n$ usage\n"}};
    // The empty stdout adds no line. The stderr text goes under a new '? stderr' line, with its
    // blank line kept and '$ usage' escaped so that it does not become a step, and the status 2
    // gets a line because it is not 0.
    EXPECT_EQ(golden::blessed_case_text(text, file, blessed),
              "# Prose stays\n\n"
              "```console\n"
              "? capture [ID] [a-z]+\n"
              "$ vornik setup a\n"
              "? stderr contains READY\n"
              "$ vornik list\n"
              "IDENTITY\n"
              "[..]\n"
              "$ vornik foobar\n"
              "? stderr\n"
              "vornik: unknown command 'foobar'\n"
              "\n"
              "\\$ usage\n"
              "? status 2\n"
              "```\n"
              "More prose.\n");
    // A step that checks by markers keeps them; a status once written stays written, even as 0.
    const CaseFile with_status = parsed("```console\r\n$ vornik x\r\n? stderr contains A\r\n? status 1\r\n```\r\n");
    // No value for stderr leaves its marker line in place, whereas an empty string would stand for
    // a stream that printed nothing. The "\n" of the new output is written as "\r\n", the line
    // break recorded for the step.
    EXPECT_EQ(golden::blessed_step_body(with_status.steps[0], BlessedStep{0, std::string{"out\n"}, std::nullopt}),
              "out\r\n? stderr contains A\r\n? status 0\r\n");
}

// The word is replaced only where a shell would look for a command: at the start, after `|`, `;`,
// `&&` or `(`, and after leading assignments such as LANG=C. As an argument, inside quotes, behind
// a backslash or as part of a longer word or path it stays. `1A=x` is no assignment, since a name
// cannot start with a digit, so it is the command itself and vornik its argument.
TEST(CaseRun, VornikAsACommandsFirstWordIsTheTool) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"vornik list", "T list"},
        {"echo 'hello world' | vornik deliver recvr senderid", "echo 'hello world' | T deliver recvr senderid"},
        {"vornik stop a; vornik stop b&&vornik list", "T stop a; T stop b&&T list"},
        {"(vornik list) >out", "(T list) >out"},
        {"echo vornik | vornik deliver a b", "echo vornik | T deliver a b"},
        {"echo 'x | vornik' \"| vornik\" \\vornik", "echo 'x | vornik' \"| vornik\" \\vornik"},
        {"vorniks list; ./vornik list", "vorniks list; ./vornik list"},
        {"vornik", "T"},
        {"LANG=C vornik list", "LANG=C T list"},
        {"A='x y' B=\"1 2\" vornik list | X=1 vornik deliver a b", "A='x y' B=\"1 2\" T list | X=1 T deliver a b"},
        {"1A=x vornik list", "1A=x vornik list"},
    };
    for (const auto& [line, expected] : table) {
        // Both sides go through native_text because with_tool takes the tool and gives its result
        // in the platform's own text type.
        EXPECT_EQ(golden::with_tool(line, runner::native_text("T")), runner::native_text(expected)) << line;
    }
}

}  // namespace
