/*
 * Checks how golden files are found, read and parsed, and what a failed read says. The pure
 * functions, such as parse_i32 and exit_code_value, are run over tables of inputs. The file
 * readers get real files in temporary folders, and a helper catches the failure they raise so that
 * its exact message can be compared. An exit code passes through three steps, UTF-8 check,
 * trimming and parsing, each with its own failure, while stdout is handed back as raw bytes. One
 * test reads the checked-in golden files themselves.
 */
#include "scenario/golden_files.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/files.hpp"
#include "tool/sandbox_home.hpp"
#include "unit/raised_failure.hpp"
#include "unit/scratch_dir.hpp"

namespace golden {
namespace {

using testing::message_of;

// One row of the table: the alternative held in `expected` decides whether the text must parse to
// that number or fail with that kind.
struct ParseCase {
    std::string_view text;
    std::variant<std::int32_t, IntErrorKind> expected;
};

TEST(UnusedGoldenFiles, EverythingInTheFolderThatNoScenarioReadsInByteWiseOrder) {
    const unit::ScratchDir scratch;
    const std::filesystem::path dir = scratch.path();
    // No names that differ only in case: Windows folders hold them as one.
    for (const char* name : {"a.exitcode", "a.stdout", "a.stderr", "b.exitcode", "b.stdout", "b.stderr", "c.txt",
                             ".a.stdout.new-7-1", "d.exitcode"}) {
        ASSERT_TRUE(static_cast<bool>(runner::replace_file(runner::path_utf8(dir / name), "0\n"))) << name;
    }
    // A folder under a golden file's name: scenario "e" claims that name, so it is not reported.
    std::filesystem::create_directories(dir / "e.exitcode");
    // The flags stand for exit code, stdout and stderr, in that order. So "a" leaves a.stderr over
    // and "b" leaves b.stdout, while d.exitcode has no scenario at all.
    constexpr std::array<ScenarioGoldenFiles, 3> scenarios{
        {{"a", true, true, false}, {"b", true, false, true}, {"e", true, false, false}}};
    // Byte-wise, '.' (0x2E) sorts before the letters, so the dotted name comes first. The list is
    // compared in order, whatever order the folder is walked in.
    EXPECT_EQ(unused_golden_files(dir, scenarios),
              (std::vector<std::string>{".a.stdout.new-7-1", "a.stderr", "b.stdout", "c.txt", "d.exitcode"}));
    // A folder that does not exist gives an empty list, not a failure.
    EXPECT_EQ(unused_golden_files(dir / "missing", scenarios), std::vector<std::string>{});
}

TEST(ParseI32, Table) {
    using enum IntErrorKind;
    // The text is judged from left to right and the first fault wins: "12ab" is still in range at
    // the 'a', so it is an InvalidDigit. One leading sign is allowed, but a sign without digits is
    // an InvalidDigit, not Empty. -2147483648 must parse although 2147483648 does not fit, so the
    // digits cannot be gathered as a positive 32-bit number and negated at the end.
    const ParseCase cases[] = {
        {"0", 0},
        {"-0", 0},
        {"+3", 3},
        {"007", 7},
        {"-1", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", PosOverflow},
        {"-2147483649", NegOverflow},
        {"99999999999", PosOverflow},
        {"99999999999x", PosOverflow},  // the overflow is met before the letter
        {"-99999999999x", NegOverflow},
        {"", Empty},
        {"+", InvalidDigit},
        {"-", InvalidDigit},
        {"+-1", InvalidDigit},
        {"--1", InvalidDigit},
        {"1 2", InvalidDigit},
        {"0x10", InvalidDigit},
        {"12ab", InvalidDigit},
        {"\xEF\xBB\xBF" "0", InvalidDigit},
        {"\xD9\xA3", InvalidDigit},  // a non-ASCII digit
    };
    for (const ParseCase& c : cases) {
        const auto parsed = parse_i32(c.text);
        // get_if gives null when the row expects an error. The ASSERT in each branch comes before
        // std::get, which would throw on the wrong alternative.
        if (const auto* value = std::get_if<std::int32_t>(&c.expected)) {
            ASSERT_TRUE(std::holds_alternative<std::int32_t>(parsed)) << c.text;
            EXPECT_EQ(std::get<std::int32_t>(parsed), *value) << c.text;
        } else {
            ASSERT_TRUE(std::holds_alternative<ParseIntError>(parsed)) << c.text;
            EXPECT_EQ(std::get<ParseIntError>(parsed).kind, std::get<IntErrorKind>(c.expected)) << c.text;
        }
    }
}

// These texts are compared exactly because the failure message of read_golden_exit_code ends with
// them.
TEST(ParseI32, ErrorRenderings) {
    EXPECT_EQ((ParseIntError{IntErrorKind::Empty}.debug()), "ParseIntError { kind: Empty }");
    EXPECT_EQ((ParseIntError{IntErrorKind::InvalidDigit}.debug()), "ParseIntError { kind: InvalidDigit }");
    EXPECT_EQ((ParseIntError{IntErrorKind::PosOverflow}.debug()), "ParseIntError { kind: PosOverflow }");
    EXPECT_EQ((ParseIntError{IntErrorKind::NegOverflow}.debug()), "ParseIntError { kind: NegOverflow }");
}

// Trims and parses like the file reader, but every fault, be it empty text, a wrong digit, invalid
// UTF-8 or overflow, becomes nullopt instead of a raised failure. The bytes before "101" are
// U+3000, a white space outside ASCII, so trimming must know more than the ASCII blanks.
TEST(ExitCodeValue, TheNumberTheReaderTakesOrNone) {
    const std::pair<std::string_view, std::optional<std::int32_t>> cases[] = {
        {"0\n", 0},
        {" +3\r\n", 3},
        {"\xE3\x80\x80" "101\n", 101},
        {"-2147483648", INT32_MIN},
        {"", std::nullopt},
        {"three\n", std::nullopt},
        {"0\xFF\n", std::nullopt},
        {"2147483648", std::nullopt},
    };
    for (const auto& [bytes, value] : cases) EXPECT_EQ(exit_code_value(bytes), value) << bytes;
}

// The shown form is relative and uses forward slashes, so messages read the same wherever the
// project is checked out.
TEST(GoldenFile, StandsInTheGoldenDirAndIsShownFromTheProjectRoot) {
    EXPECT_EQ(golden_file("setup", ".exitcode"), golden_dir() / "setup.exitcode");
    EXPECT_EQ(shown_golden_file("list_empty", ".stdout"), "tests/golden/vornik/list_empty.stdout");
}

// Gives each test its own new folder, since gtest builds a new fixture object for every test.
class GoldenFileReaders : public ::testing::Test {
protected:
    // Returns the path so that a call can sit inside a reader's argument. A failed write is an
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    std::filesystem::path write(std::string_view name, std::string_view bytes) {
        const std::filesystem::path file = dir_.path() / name;
        EXPECT_TRUE(runner::files::write_file(file, bytes).ok());
        return file;
    }
    const std::filesystem::path& dir() const { return dir_.path(); }

private:
    SandboxHome dir_{*create_unique_dir(std::filesystem::temp_directory_path())};
};

TEST_F(GoldenFileReaders, ExitCodeTextIsTrimmedAndParsed) {
    EXPECT_EQ(read_golden_exit_code(write("a.exitcode", "0\n")), 0);
    EXPECT_EQ(read_golden_exit_code(write("b.exitcode", "0\r\n")), 0);
    EXPECT_EQ(read_golden_exit_code(write("c.exitcode", " -1 ")), -1);
    EXPECT_EQ(read_golden_exit_code(write("d.exitcode", "\xE3\x80\x80" "101\n")), 101);
}

// The message has the form of a Rust unwrap panic and must match to the letter. Trimming comes
// before parsing, so " \n\t" counts as Empty. A byte order mark is not white space: it stays and
// is the first invalid digit.
TEST_F(GoldenFileReaders, MalformedExitCodesFailWithTheUnwrapForm) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "Empty"},
        {" \n\t", "Empty"},
        {"-", "InvalidDigit"},
        {"\xEF\xBB\xBF" "0\n", "InvalidDigit"},
        {"2147483648", "PosOverflow"},
        {"-2147483649", "NegOverflow"},
    };
    for (const auto& [text, kind] : cases) {
        // The same name is written for every row, so each write has to replace the previous
        // content.
        const std::filesystem::path file = write("bad.exitcode", text);
        EXPECT_EQ(message_of([&] { (void)read_golden_exit_code(file); }),
                  "called `Result::unwrap()` on an `Err` value: ParseIntError { kind: " + std::string{kind} + " }")
            << text;
    }
}

TEST_F(GoldenFileReaders, InvalidUtf8IsAReadFailure) {
    // The UTF-8 check comes before parsing; otherwise the stray byte would be reported as an
    // InvalidDigit.
    const std::filesystem::path file = write("bad.exitcode", "0\xFF\n");
    EXPECT_EQ(message_of([&] { (void)read_golden_exit_code(file); }),
              "Failed to read " + file.string() + ": stream did not contain valid UTF-8");
}

TEST_F(GoldenFileReaders, MissingFilesNameThePathAndTheOsError) {
    // Only the file is absent, its folder exists: that is error 2 on POSIX and on Windows alike.
    // For a missing folder Windows has another number.
    const std::filesystem::path missing = dir() / "absent.exitcode";
    // The unary plus turns both lambdas into plain function pointers, giving them the one common
    // type that the list needs.
    for (const auto& read : {+[](const std::filesystem::path& p) { (void)read_golden_exit_code(p); },
                             +[](const std::filesystem::path& p) { (void)read_golden_stdout(p); }}) {
        const auto failure = testing::raised_by([&] { read(missing); });
        ASSERT_TRUE(failure.has_value());
        const std::string& message = failure->message();
        const std::string head = "Failed to read " + missing.string() + ": ";
        EXPECT_EQ(message.substr(0, head.size()), head);
        EXPECT_TRUE(message.ends_with(" (os error 2)")) << message;
        // Longer than head and tail together, so the system's description between them is not
        // empty.
        EXPECT_GT(message.size(), head.size() + std::string_view{" (os error 2)"}.size()) << message;
        // The caller's position: a scenario's missing file fails at the scenario's check.
        EXPECT_TRUE(std::string_view{failure->where().file_name()}.ends_with("golden_files_test.cpp"))
            << failure->where().file_name();
    }
}

// No trimming, line ending conversion or UTF-8 check: the mark, the "\r\n" and the byte 0xFF all
// survive. An empty file is a valid expectation.
TEST_F(GoldenFileReaders, StdoutIsTheExactBytes) {
    const std::string_view bytes = "\xEF\xBB\xBF" "IDENTITY\r\n\xFF\n";
    EXPECT_EQ(read_golden_stdout(write("a.stdout", bytes)), bytes);
    EXPECT_EQ(read_golden_stdout(write("b.stdout", "")), "");
}

TEST(GoldenData, EveryScenarioHasAReadableExpectation) {
    EXPECT_EQ(golden_dir(), std::filesystem::path{SOURCE_ROOT} / "tests/golden/vornik");
    for (const std::string_view name : {"setup", "list_empty", "unknown_cmd", "stop_nonexistent", "stop_all",
                                        "session_resume_empty", "cleanup_session_empty", "deliver",
                                        "deliver_no_target"}) {
        // Only that the file reads and parses is checked, not which code it holds.
        EXPECT_FALSE(testing::raised_by([&] { (void)golden_exit_code(name); }).has_value()) << name;
    }
    // Readable, whatever it holds: blessed for a tool whose list prints nothing, it is empty.
    EXPECT_FALSE(testing::raised_by([] { (void)golden_stdout("list_empty"); }).has_value());
}

TEST(GoldenFileReads, AMissingDirectoryOrADirectoryInPlaceOfTheFileIsAReadFailure) {
    const unit::ScratchDir scratch;
    const std::filesystem::path missing = scratch / "no-golden-dir" / "setup.exitcode";
    const std::filesystem::path directory = scratch / "list_empty.stdout";
    std::filesystem::create_directory(directory);
    // The system's own words and numbers differ by platform; the form does not.
    const std::regex os_error{R"(: [^\n]+ \(os error [0-9]+\))"};
    // Both readers get both paths, whatever the suffix, so each meets each kind of fault.
    for (const std::filesystem::path& file : {missing, directory}) {
        const std::string head = "Failed to read " + runner::path_utf8(file);
        for (const std::string& message : {message_of([&] { (void)read_golden_exit_code(file); }),
                                           message_of([&] { (void)read_golden_stdout(file); })}) {
            // Must stop here on a mismatch: substr throws when the message is shorter than the
            // head.
            ASSERT_TRUE(message.starts_with(head)) << message;
            EXPECT_TRUE(std::regex_match(message.substr(head.size()), os_error)) << message;
        }
    }
}

}  // namespace
}  // namespace golden
