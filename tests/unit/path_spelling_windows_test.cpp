// The spellings under which a Windows program may print a path: the long form's prefix, the drive
// letter in either case, the 8.3 short form and the long form of a short one.
#include "platform/windows_h.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "scenario/path_spelling.hpp"
#include "unit/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

std::string utf8(const std::wstring& text) { return runner::path_utf8(fs::path{text}); }

bool holds(const std::vector<std::string>& forms, const std::string& text) {
    return std::find(forms.begin(), forms.end(), text) != forms.end();
}

std::string shown(const std::vector<std::string>& forms) {
    std::string text;
    for (const std::string& form : forms) text += form + "\n";
    return text;
}

std::wstring short_form(const fs::path& path) {
    std::wstring buffer(32768, L'\0');
    buffer.resize(GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size())));
    return buffer;
}

TEST(PathSpellingOnWindows, TheLongPrefixAndEitherDriveLetterCaseAreForms) {
    const unit::ScratchDir scratch;
    const fs::path home = fs::absolute(scratch / "home");
    fs::create_directories(home);
    const std::wstring text = home.native();
    ASSERT_EQ(text[1], L':') << utf8(text);
    const std::vector<std::string> forms = golden::platform_path_forms(home);
    EXPECT_TRUE(holds(forms, utf8(L"\\\\?\\" + text))) << shown(forms);
    std::wstring lower = text;
    lower[0] = static_cast<wchar_t>(std::towlower(lower[0]));
    std::wstring upper = text;
    upper[0] = static_cast<wchar_t>(std::towupper(upper[0]));
    EXPECT_TRUE(holds(forms, utf8(lower))) << shown(forms);
    EXPECT_TRUE(holds(forms, utf8(upper))) << shown(forms);
    EXPECT_TRUE(holds(forms, utf8(L"\\\\?\\" + lower))) << shown(forms);
    // A trailing separator changes nothing.
    EXPECT_EQ(golden::platform_path_forms(home / ""), forms);
    EXPECT_TRUE(golden::path_names_ignore_case());
}

TEST(PathSpellingOnWindows, AShortNameAndItsLongFormAreFormsOfEachOther) {
    const unit::ScratchDir scratch;
    const fs::path home = fs::absolute(scratch / "A Folder With A Long Name" / "home");
    fs::create_directories(home);
    const std::wstring short_home = short_form(home);
    if (short_home.empty() || short_home == home.native()) GTEST_SKIP() << "no short names on this volume";
    // The home's own short form, as a tool may print it.
    const std::vector<std::string> forms = golden::platform_path_forms(home);
    EXPECT_TRUE(holds(forms, utf8(short_home))) << shown(forms);
    // A TEMP given as a short name: the long form a tool gets from the system is one of its forms.
    const std::vector<std::string> from_short = golden::platform_path_forms(fs::path{short_home});
    EXPECT_TRUE(holds(from_short, utf8(home.native()))) << shown(from_short);
    EXPECT_TRUE(holds(from_short, utf8(L"\\\\?\\" + home.native()))) << shown(from_short);
}

TEST(PathSpellingOnWindows, NothingStandsForARootOrForNoPath) {
    EXPECT_TRUE(golden::platform_path_forms("").empty());
    EXPECT_TRUE(golden::platform_path_forms("C:\\").empty());
    EXPECT_TRUE(golden::platform_path_forms("\\").empty());
}

}  // namespace
