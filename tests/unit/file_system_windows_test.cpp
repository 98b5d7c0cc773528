// Removing a tree on Windows: read-only files and read-only folders, as a tool may leave them
// in its home, go with the rest; a link that takes a folder's place during the walk goes itself,
// and a folder the walk holds cannot be moved away.
#include "platform/windows_h.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/files.hpp"
#include "unit/scratch_dir.hpp"
#include "unit/support/links.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::wstring long_path(const fs::path& path) { return L"\\\\?\\" + fs::absolute(path).native(); }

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
    const runner::IoStatus removed = runner::files::remove_tree(home);
    EXPECT_TRUE(removed.ok()) << removed.error().debug();
    EXPECT_FALSE(fs::exists(home));
}

TEST(RemoveTreeOnWindows, WhatIsNotThereIsNoError) {
    const unit::ScratchDir scratch;
    EXPECT_TRUE(runner::files::remove_tree(scratch / "absent").ok());
    EXPECT_TRUE(runner::files::remove_tree(scratch / "absent" / "below").ok());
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
    if (const std::error_code error = unit::make_symlink(scene.outside, scene.scratch / "probe", true)) {
        GTEST_SKIP() << "cannot create links here: " << error.message();
    }
    RemoveDirectoryW((scene.scratch / "probe").c_str());
    const fs::path target = scene.tree / "state";
    int swaps = 0;
    const runner::files::EnterHook swap = [&](const fs::path& dir) {
        if (dir != target || swaps++ != 0) return;
        fs::rename(target, scene.away);
        EXPECT_FALSE(unit::make_symlink(scene.outside, target, true));
    };
    const runner::IoStatus removed = runner::files::remove_tree(scene.tree, swap);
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
    const runner::files::EnterHook try_moves = [&](const fs::path& dir) {
        if (dir != scene.tree / "state" / "deep" || tried) return;
        tried = true;
        fs::rename(scene.tree / "state", scene.away, moved_state);
        fs::rename(scene.tree, scene.away, moved_tree);
    };
    const runner::IoStatus removed = runner::files::remove_tree(scene.tree, try_moves);
    EXPECT_TRUE(removed.ok()) << removed.error().debug();
    EXPECT_TRUE(tried);
    EXPECT_TRUE(moved_state) << "a folder the walk holds was moved";
    EXPECT_TRUE(moved_tree) << "the tree the walk holds was moved";
    EXPECT_FALSE(fs::exists(scene.away));
    scene.expect_outside_whole();
}

TEST(RemoveTreeOnWindows, LinksToFilesAndFoldersOutsideGoAsLinksAndTheirTargetsStay) {
    SwapScene scene;
    if (const std::error_code error = unit::make_symlink(scene.outside, scene.tree / "state" / "to_folder", true)) {
        GTEST_SKIP() << "cannot create links here: " << error.message();
    }
    ASSERT_FALSE(unit::make_symlink(scene.outside / "keep", scene.tree / "state" / "deep" / "to_file", false));
    const runner::IoStatus removed = runner::files::remove_tree(scene.tree);
    EXPECT_TRUE(removed.ok()) << removed.error().debug();
    scene.expect_outside_whole();
}

TEST(RemoveTreeOnWindows, AReadOnlyFileOutsideReachedThroughAHardLinkKeepsItsAttributes) {
    const unit::ScratchDir scratch;
    const fs::path outside = scratch / "outside.txt";
    const fs::path home = scratch / "home";
    std::ofstream{outside} << "theirs";
    fs::create_directories(home / "deep");
    ASSERT_TRUE(CreateHardLinkW((home / "deep" / "link.txt").c_str(), outside.c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_READONLY));
    const runner::IoStatus removed = runner::files::remove_tree(home);
    // Where the system cannot delete a read-only name without changing the file, the link stays
    // and the removal says so; either way the file outside is as it was.
    if (removed.ok()) {
        EXPECT_FALSE(fs::exists(home));
    } else {
        EXPECT_NE(removed.error().debug().find("link.txt"), std::string::npos) << removed.error().debug();
    }
    EXPECT_NE(GetFileAttributesW(outside.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "the file outside was changed";
    SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(RemoveTreeOnWindows, AFileHeldDeepDownIsReportedAtItsPathInBoundedTime) {
    const unit::ScratchDir scratch;
    const fs::path home = scratch / "home";
    const fs::path held = home / "a" / "b" / "held.db";
    fs::create_directories(held.parent_path());
    fs::create_directories(home / "c");
    std::ofstream{held} << "in use";
    std::ofstream{home / "c" / "free"} << "goes";
    // Shared with nobody: every open of it by the walk is refused.
    const HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const Clock::time_point began = Clock::now();
    const runner::IoStatus removed = runner::files::remove_tree(home);
    const auto took = Clock::now() - began;
    CloseHandle(holder);
    ASSERT_FALSE(removed.ok()) << "a tree that still stands was reported removed";
    EXPECT_NE(removed.error().debug().find("held.db"), std::string::npos) << removed.error().debug();
    EXPECT_TRUE(fs::exists(held));
    EXPECT_FALSE(fs::exists(home / "c")) << "what could go went";
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_TRUE(runner::files::remove_tree(home).ok());
    EXPECT_FALSE(fs::exists(home));
}

std::string contents(const fs::path& path) {
    auto read = runner::files::read_file(path);
    return read ? *read : "<unreadable>";
}

TEST(ReplaceFileOnWindows, AReplacedFileKeepsItsMarksAndAReadOnlyOneCanBeReplaced) {
    const unit::ScratchDir scratch;
    const fs::path file = scratch / "report.xml";
    std::ofstream{file} << "old";
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    const runner::IoStatus replaced = runner::replace_file(runner::path_utf8(file), "new");
    ASSERT_TRUE(replaced.ok()) << replaced.error().debug();
    EXPECT_EQ(contents(file), "new");
    const DWORD now = GetFileAttributesW(file.c_str());
    EXPECT_NE(now & FILE_ATTRIBUTE_READONLY, 0u) << now;
    EXPECT_NE(now & FILE_ATTRIBUTE_HIDDEN, 0u) << now;
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(ReplaceFileOnWindows, ReplacingAReadOnlyFileWithAnotherNameLeavesThatNameAsItWas) {
    const unit::ScratchDir scratch;
    const fs::path file = scratch / "golden.stdout";
    const fs::path other_name = scratch / "elsewhere.stdout";
    std::ofstream{file} << "old";
    ASSERT_TRUE(CreateHardLinkW(other_name.c_str(), file.c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    // Windows refuses the rename over a read-only file, whose mark is not lifted here; Wine
    // renames over it. Either way the other name keeps the file and its mark.
    const runner::IoStatus replaced = runner::replace_file(runner::path_utf8(file), "new");
    EXPECT_EQ(contents(file), replaced.ok() ? "new" : "old");
    EXPECT_EQ(contents(other_name), "old");
    EXPECT_NE(GetFileAttributesW(other_name.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW(other_name.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Makes `levels` nested folders named `level` below `top`, each made relative to the one above
// (by path, each step would cost as much as the depth), a file at the bottom; how many it made.
int make_deep_tree(const fs::path& top, int levels, std::wstring level) {
    struct Text {
        USHORT length;
        USHORT maximum;
        PWSTR buffer;
    };
    struct Attributes {
        ULONG length;
        HANDLE root;
        Text* name;
        ULONG attributes;
        PVOID security;
        PVOID quality;
    };
    struct Status {
        union {
            LONG status;
            PVOID pointer;
        };
        ULONG_PTR information;
    };
    using Create = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, Attributes*, Status*, PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG,
                                PVOID, ULONG);
    const auto create = reinterpret_cast<Create>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
    if (create == nullptr || !CreateDirectoryW(long_path(top).c_str(), nullptr)) return 0;
    HANDLE folder = CreateFileW(long_path(top).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return 0;
    std::wstring file = L"f";
    int made = 0;
    constexpr ULONG file_create = 2;
    constexpr ULONG directory_file = 1;
    constexpr ULONG non_directory_file = 0x40;
    constexpr ULONG synchronous = 0x20;
    for (; made <= levels; ++made) {
        const bool last = made == levels;
        std::wstring& text = last ? file : level;
        const auto bytes = static_cast<USHORT>(text.size() * sizeof(wchar_t));
        Text name{bytes, bytes, text.data()};
        Attributes attributes{sizeof(Attributes), folder, &name, 0, nullptr, nullptr};
        Status io{};
        HANDLE child = nullptr;
        const LONG status = create(&child, (last ? GENERIC_WRITE : FILE_LIST_DIRECTORY) | SYNCHRONIZE, &attributes, &io,
                                   nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, file_create,
                                   (last ? non_directory_file : directory_file) | synchronous, nullptr, 0);
        if (status < 0) break;
        CloseHandle(folder);
        folder = child;
    }
    CloseHandle(folder);
    return std::min(made, levels);
}

TEST(RemoveTreeOnWindows, TreesDeeperThanAnyPathLimitEndWithoutRecursionInBoundedTime) {
    const unit::ScratchDir scratch;
    // Far past MAX_PATH. A walk by full paths costs as much per entry as the depth; by open folders
    // it does not on Windows (under Wine it still does, since Wine names each open by its host path).
    const fs::path deep = scratch / "deep";
    ASSERT_EQ(make_deep_tree(deep, 400, L"d"), 400);
    runner::IoStatus removed = runner::files::remove_tree(deep);
    EXPECT_TRUE(removed.ok()) << removed.error().debug();
    EXPECT_EQ(GetFileAttributesW(long_path(deep).c_str()), INVALID_FILE_ATTRIBUTES);
    // As long as the system lets a path be (Wine: its host's limit; Windows: 32,767 characters),
    // in long names: the removal ends, removed or with the error of what stands.
    const fs::path limit = scratch / "limit";
    const int made = make_deep_tree(limit, 200, std::wstring(240, L'n'));
    ASSERT_GT(made, 1);
    const Clock::time_point began = Clock::now();
    removed = runner::files::remove_tree(limit);
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(60)) << made << " levels";
    if (removed.ok()) {
        EXPECT_EQ(GetFileAttributesW(long_path(limit).c_str()), INVALID_FILE_ATTRIBUTES);
    } else {
        EXPECT_NE(removed.error().debug().find("limit"), std::string::npos) << removed.error().debug();
    }
}

}  // namespace
