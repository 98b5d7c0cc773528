// Removing a tree on Windows: read-only files and read-only folders, as a tool may leave them
// in its home, go with the rest.
#include "os/windows_h.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "process/file_system.hpp"
#include "unit/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

TEST(RemoveTreeOnWindows, ReadOnlyFilesAndFoldersAreRemovedToo) {
    const unit::ScratchDir scratch;
    const fs::path home = scratch / "home";
    fs::create_directories(home / "locked" / "deep");
    std::ofstream{home / "locked" / "deep" / "file"} << "kept away";
    for (const fs::path& path : {home / "locked" / "deep" / "file", home / "locked" / "deep", home / "locked", home}) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY)) << path;
    }
    const runner::IoStatus removed = golden::files::remove_tree(home);
    EXPECT_TRUE(removed.ok()) << removed.error().debug();
    EXPECT_FALSE(fs::exists(home));
}

TEST(RemoveTreeOnWindows, WhatIsNotThereIsNoError) {
    const unit::ScratchDir scratch;
    EXPECT_TRUE(golden::files::remove_tree(scratch / "absent").ok());
    EXPECT_TRUE(golden::files::remove_tree(scratch / "absent" / "below").ok());
}

}  // namespace
