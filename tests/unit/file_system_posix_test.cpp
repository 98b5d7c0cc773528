// A replaced file is a new file renamed over the name, never the old one rewritten in place: a
// reader that opened the old file goes on reading all of it. A tree's removal never reaches
// outside the tree, even through a link that takes a folder's place while it runs, and a home's
// private mode is set on the folder made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "os/io_error.hpp"
#include "process/file_system.hpp"
#include "unit/scratch_dir.hpp"

namespace {

TEST(ReplaceFileOnPosix, AReaderOfTheOldFileStillReadsItWhole) {
    const unit::ScratchDir scratch;
    const std::filesystem::path file = scratch / "list_empty.stdout";
    { std::ofstream{file, std::ios::binary} << "IDENTITY\tSTATUS\n"; }
    const int reader = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(golden::files::replace_file(file, "new\n").ok());
    std::string old(64, '\0');
    const ssize_t got = ::read(reader, old.data(), old.size());
    ::close(reader);
    ASSERT_GE(got, 0);
    old.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(old, "IDENTITY\tSTATUS\n");
    auto now = golden::files::read_file(file);
    ASSERT_TRUE(now.ok());
    EXPECT_EQ(*now, "new\n");
}

namespace fs = std::filesystem;

// Every file and folder below `dir`, by its path relative to it, with a file's bytes.
std::map<std::string, std::string> tree_of(const fs::path& dir) {
    std::map<std::string, std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator{dir}) {
        const std::string name = fs::relative(entry.path(), dir).string();
        if (entry.is_symlink()) {
            found[name] = "(link)";
        } else if (entry.is_directory()) {
            found[name] = "(folder)";
        } else {
            std::ifstream in{entry.path(), std::ios::binary};
            found[name] = {std::istreambuf_iterator<char>{in}, {}};
        }
    }
    return found;
}

TEST(RemoveTreeOnPosix, AFolderSwappedForALinkOutsideWhileTheWalkRunsTakesNothingOutsideWithIt) {
    // Which folder is swapped, just after the walk found it to be a folder and before it opens
    // it: the tree itself, one inside it, and one deeper, which a locked folder holds.
    for (const std::string swapped : {"", "state", "state/locked/deep"}) {
        SCOPED_TRACE("swapped: tree/" + swapped);
        const unit::ScratchDir scratch;
        const fs::path outside = scratch / "outside";
        fs::create_directories(outside / "sub");
        { std::ofstream{outside / "keep", std::ios::binary} << "data"; }
        { std::ofstream{outside / "sub" / "deep", std::ios::binary} << "more"; }
        const fs::path tree = scratch / "tree";
        fs::create_directories(tree / "state" / "locked" / "deep");
        { std::ofstream{tree / "state" / "locked" / "deep" / "file", std::ios::binary} << "x"; }
        ASSERT_EQ(::chmod((tree / "state" / "locked").c_str(), 0500), 0);
        const std::map<std::string, std::string> outside_before = tree_of(outside);
        const fs::path target = swapped.empty() ? tree : tree / swapped;
        const fs::path away = scratch / "away";

        int swaps = 0;
        const golden::files::EnterHook swap = [&](const fs::path& dir) {
            if (dir != target || swaps++ != 0) return;
            // As a process still running in the tree would: the folder moved aside, a link in its place.
            ::chmod(target.parent_path().c_str(), 0700);
            fs::rename(target, away);
            fs::create_directory_symlink(outside, target);
        };
        const runner::IoStatus removed = golden::files::remove_tree(tree, swap);
        EXPECT_TRUE(removed.ok()) << removed.error().display();
        EXPECT_EQ(swaps, 1);
        EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
        EXPECT_EQ(tree_of(outside), outside_before);
        // What was moved out of the tree is out of its reach too.
        EXPECT_TRUE(fs::is_directory(away));
        fs::permissions(scratch.path(), fs::perms::owner_all);
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator{away, ignored}) {
            if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, ignored);
        }
    }
}

TEST(RemoveTreeOnPosix, FoldersWithoutTheOwnersRightsAreRemovedAndLinksGoThemselves) {
    const unit::ScratchDir scratch;
    const fs::path outside = scratch / "outside";
    fs::create_directories(outside);
    { std::ofstream{outside / "keep", std::ios::binary} << "data"; }
    const fs::path tree = scratch / "tree";
    fs::create_directories(tree / "a" / "none");
    fs::create_directories(tree / "a" / "write_only");
    { std::ofstream{tree / "a" / "none" / "file", std::ios::binary} << "x"; }
    fs::create_directory_symlink(outside, tree / "a" / "none" / "outside");
    fs::create_symlink(outside / "keep", tree / "a" / "keep");
    ASSERT_EQ(::chmod((tree / "a" / "none").c_str(), 0), 0);
    ASSERT_EQ(::chmod((tree / "a" / "write_only").c_str(), 0300), 0);
    ASSERT_EQ(::chmod((tree / "a").c_str(), 0500), 0);
    ASSERT_EQ(::chmod(outside.c_str(), 0500), 0);
    const runner::IoStatus removed = golden::files::remove_tree(tree);
    EXPECT_TRUE(removed.ok()) << removed.error().display();
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    // The link's target keeps its bytes and its mode.
    struct stat info {};
    ASSERT_EQ(::stat(outside.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0500u);
    ::chmod(outside.c_str(), 0700);
    EXPECT_EQ(tree_of(outside), (std::map<std::string, std::string>{{"keep", "data"}}));
}

}  // namespace
