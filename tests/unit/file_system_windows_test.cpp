// Removing a tree on Windows: read-only files and read-only folders, as a tool may leave them
// in its home, go with the rest; a link that takes a folder's place during the walk goes itself,
// and a folder the walk holds cannot be moved away.
#include "os/windows_h.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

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

// The tree's folders, and a link "outside" to a folder outside it, which must keep its file.
struct SwapScene {
    unit::ScratchDir scratch;
    fs::path outside = scratch / "outside";
    fs::path tree = scratch / "tree";
    fs::path away = scratch / "away";
    SwapScene() {
        fs::create_directories(outside);
        std::ofstream{outside / "keep"} << "data";
        fs::create_directories(tree / "state" / "deep");
        std::ofstream{tree / "state" / "deep" / "file"} << "x";
    }
    void expect_outside_whole() const {
        EXPECT_TRUE(fs::is_regular_file(outside / "keep"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    }
};

TEST(RemoveTreeOnWindows, AFolderSwappedForALinkBeforeTheWalkOpensItGoesAsALink) {
    SwapScene scene;
    std::error_code error;
    fs::create_directory_symlink(scene.outside, scene.scratch / "probe", error);
    if (error) GTEST_SKIP() << "cannot create links here: " << error.message();
    fs::remove(scene.scratch / "probe");
    const fs::path target = scene.tree / "state";
    int swaps = 0;
    const golden::files::EnterHook swap = [&](const fs::path& dir) {
        if (dir != target || swaps++ != 0) return;
        fs::rename(target, scene.away);
        fs::create_directory_symlink(scene.outside, target);
    };
    const runner::IoStatus removed = golden::files::remove_tree(scene.tree, swap);
    EXPECT_TRUE(removed.ok()) << removed.error().debug();
    EXPECT_EQ(swaps, 1);
    scene.expect_outside_whole();
    EXPECT_TRUE(fs::is_regular_file(scene.away / "deep" / "file"));
}

TEST(RemoveTreeOnWindows, AFolderTheWalkHoldsCannotBeMovedAwayMeanwhile) {
    SwapScene scene;
    // Once the walk is inside "state", neither it nor the tree above it can be moved.
    bool tried = false;
    std::error_code moved_state;
    std::error_code moved_tree;
    const golden::files::EnterHook try_moves = [&](const fs::path& dir) {
        if (dir != scene.tree / "state" / "deep" || tried) return;
        tried = true;
        fs::rename(scene.tree / "state", scene.away, moved_state);
        fs::rename(scene.tree, scene.away, moved_tree);
    };
    const runner::IoStatus removed = golden::files::remove_tree(scene.tree, try_moves);
    EXPECT_TRUE(removed.ok()) << removed.error().debug();
    EXPECT_TRUE(tried);
    EXPECT_TRUE(moved_state) << "a folder the walk holds was moved";
    EXPECT_TRUE(moved_tree) << "the tree the walk holds was moved";
    EXPECT_FALSE(fs::exists(scene.away));
    scene.expect_outside_whole();
}

}  // namespace
