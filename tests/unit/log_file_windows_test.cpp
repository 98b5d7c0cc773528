// The log file on Windows opens where the path runs past the old 260-character limit.
#include "platform/windows_h.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/long_path_windows.hpp"
#include "runner/registry_entry.hpp"
#include "runner/report/log_file.hpp"
#include "unit/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

TEST(LogFileOnWindows, OpensAtAPathLongerThanTheOldLimit) {
    const unit::ScratchDir scratch;
    // Folders made by their long form, one at a time: the plain form would stop at 260 characters.
    fs::path folder = scratch.path();
    while (folder.native().size() < 300) {
        folder /= std::wstring(60, L'd');
        ASSERT_TRUE(::CreateDirectoryW(runner::long_path(folder).c_str(), nullptr)) << ::GetLastError();
    }
    const fs::path log = folder / L"run.log";
    ASSERT_GT(log.native().size(), 260u);

    {
        runner::IoResult<runner::LogFile> file = runner::LogFile::create(runner::path_utf8(log));
        ASSERT_TRUE(file) << file.error().display();
        runner::TestEntry entry;
        entry.name = "sample";
        ASSERT_TRUE(file->write_listed(entry, "test"));
    }

    const HANDLE read = ::CreateFileW(runner::long_path(log).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(read, INVALID_HANDLE_VALUE);
    char bytes[16] = {};
    DWORD got = 0;
    EXPECT_TRUE(::ReadFile(read, bytes, sizeof bytes, &got, nullptr));
    ::CloseHandle(read);
    EXPECT_EQ(std::string(bytes, got), "test sample\n");
    // The suite's own removal takes long paths; the scratch folder's plain one may not.
    EXPECT_TRUE(runner::files::remove_tree(scratch.path() / std::wstring(60, L'd')));
}

}  // namespace
