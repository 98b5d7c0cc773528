// The failure transcript on Windows keeps a tool's control characters away from the console:
// escape sequences, carriage returns and NUL on both streams are shown escaped. This program
// is also the hostile fake tool (started again with TRANSCRIPT_TEST_ROLE).
#include "platform/windows_h.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/environment.hpp"
#include "unit/suite_run.hpp"

namespace {

constexpr const char* role_variable = "TRANSCRIPT_TEST_ROLE";

std::wstring self() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

bool write_all(DWORD stream, std::string_view bytes) {
    DWORD written = 0;
    return WriteFile(GetStdHandle(stream), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// The alternate screen, a cleared screen, a window title, a carriage return over the line, NUL,
// DEL and the one-byte CSI (U+009B), written as bytes.
int role_main() {
    using namespace std::string_view_literals;
    const bool whole = write_all(STD_OUTPUT_HANDLE, "IDENTITY\tSTATUS\n\x1b[?1049h\x1b[2J\rover\0nul\x7f\xC2\x9B\n"sv) &&
                       write_all(STD_ERROR_HANDLE, "\x1b]0;owned\x07\r\n\0\n"sv);
    return whole ? 0 : 1;
}

class TranscriptOnWindows : public unit::SuiteFixture {};

TEST_F(TranscriptOnWindows, ControlCharactersOnBothStreamsAreShownEscaped) {
    const std::string tmp = runner::path_utf8(tmp_.path());
    const unit::SuiteRun result =
        run({"--exact", "golden_list_empty"}, {{"VORNIK_BINARY", runner::path_utf8(self())},
                                               {"GOLDEN_TRANSCRIPT", "1"},
                                               {role_variable, "hostile"},
                                               {"TMP", tmp},
                                               {"TEMP", tmp}});
    EXPECT_EQ(result.status, 101) << result.out;
    const std::size_t begin = result.out.find("---- golden_list_empty stdout ----\n");
    const std::size_t end = result.out.find("\nthread 'golden_list_empty' (", begin);
    ASSERT_NE(end, std::string::npos) << result.out;
    const std::string shown = result.out.substr(begin, end - begin);
    const std::string escaped = R"(\u{1b}[?1049h\u{1b}[2J\rover\0nul\u{7f}\u{9b})";
    EXPECT_NE(shown.find("  stdout: 41 bytes\n  | IDENTITY\tSTATUS\n  | " + escaped + "\n  stderr: 14 bytes\n"
                         "  | \\u{1b}]0;owned\\u{7}\\r\n  | \\0\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("\n+" + escaped + "\n"), std::string::npos) << shown;
    for (std::size_t at = 0; at < shown.size(); ++at) {
        const auto byte = static_cast<unsigned char>(shown[at]);
        const bool c0 = byte < 0x20 && byte != '\t' && byte != '\n';
        const bool c1 = byte == 0xC2 && at + 1 < shown.size() && static_cast<unsigned char>(shown[at + 1]) < 0xA0;
        EXPECT_FALSE(c0 || c1 || byte == 0x7f) << "raw control character at " << at << ":\n" << shown;
    }
}

}  // namespace

// Replaces GoogleTest's main, which the linker then leaves out of the program.
int main(int argc, char** argv) {
    if (runner::env_var(role_variable)) return role_main();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
