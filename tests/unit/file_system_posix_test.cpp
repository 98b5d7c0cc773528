// A replaced file is a new file renamed over the name, never the old one rewritten in place: a
// reader that opened the old file goes on reading all of it. A tree's removal never reaches
// outside the tree, even through a link that takes a folder's place while it runs or a mount
// inside it, ends on no depth, and a home's private mode is set on the folder made.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/files.hpp"
#include "platform/io_error.hpp"
#include "unit/scratch_dir.hpp"

namespace {

TEST(ReplaceFileOnPosix, AReaderOfTheOldFileStillReadsItWhole) {
    const unit::ScratchDir scratch;
    const std::filesystem::path file = scratch / "list_empty.stdout";
    { std::ofstream{file, std::ios::binary} << "IDENTITY\tSTATUS\n"; }
    const int reader = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(runner::replace_file(runner::path_utf8(file), "new\n").ok());
    std::string old(64, '\0');
    const ssize_t got = ::read(reader, old.data(), old.size());
    ::close(reader);
    ASSERT_GE(got, 0);
    old.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(old, "IDENTITY\tSTATUS\n");
    auto now = runner::files::read_file(file);
    ASSERT_TRUE(now.ok());
    EXPECT_EQ(*now, "new\n");
}

TEST(ReplaceFileOnPosix, TheNewFileKeepsTheOldOnesModeOwnerAndGroup) {
    const unit::ScratchDir scratch;
    const std::filesystem::path file = scratch / "list_empty.stdout";
    { std::ofstream{file, std::ios::binary} << "old\n"; }
    // Another owner and group take root; a mode the umask would never give takes nobody.
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
    if (root) {
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_TRUE(runner::replace_file(runner::path_utf8(file), "new\n").ok());
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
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
        const runner::files::EnterHook swap = [&](const fs::path& dir) {
            if (dir != target || swaps++ != 0) return;
            // As a process still running in the tree would: the folder moved aside, a link in its place.
            ::chmod(target.parent_path().c_str(), 0700);
            fs::rename(target, away);
            fs::create_directory_symlink(outside, target);
        };
        const runner::IoStatus removed = runner::files::remove_tree(tree, swap);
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
    const runner::IoStatus removed = runner::files::remove_tree(tree);
    EXPECT_TRUE(removed.ok()) << removed.error().display();
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    // The link's target keeps its bytes and its mode.
    struct stat info {};
    ASSERT_EQ(::stat(outside.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0500u);
    ::chmod(outside.c_str(), 0700);
    EXPECT_EQ(tree_of(outside), (std::map<std::string, std::string>{{"keep", "data"}}));
}

// Makes `levels` folders "d" each inside the last below `top`, by relative names, as a tool
// that goes on with mkdir and cd would: no path ever names the deepest.
void make_deep_tree(const fs::path& top, int levels) {
    fs::create_directory(top);
    int dir = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (int level = 0; level < levels; ++level) {
        ASSERT_EQ(::mkdirat(dir, "d", 0700), 0) << level;
        const int next = ::openat(dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        ASSERT_GE(next, 0) << level;
        dir = next;
    }
    const int file = ::openat(dir, "bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::close(file);
    ::close(dir);
}

// Runs `body` in a child process on a thread with `stack` bytes of stack and at most
// `descriptors` open files, as a stop's release does on its small thread; the child's status.
int in_child_with_limits(std::size_t stack, rlim_t descriptors, int (*body)(const char*), const char* arg) {
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{descriptors, descriptors};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(90);
        struct Call {
            int (*body)(const char*);
            const char* arg;
            int result;
        } call{body, arg, 91};
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, stack);
        pthread_t thread;
        auto run = [](void* data) -> void* {
            auto* c = static_cast<Call*>(data);
            c->result = c->body(c->arg);
            return nullptr;
        };
        if (::pthread_create(&thread, &attributes, run, &call) != 0) ::_exit(92);
        ::pthread_join(thread, nullptr);
        ::_exit(call.result);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(RemoveTreeOnPosix, ATenThousandLevelTreeGoesOnASmallStackWithFewDescriptors) {
    const unit::ScratchDir scratch;
    const fs::path tree = scratch / "tree";
    make_deep_tree(tree, 10'000);
    // The stop's thread has 128 KiB; 16 descriptors are fewer than the levels by far.
    const int status = in_child_with_limits(128 * 1024, 16, [](const char* path) {
        const runner::IoStatus removed = runner::files::remove_tree(path);
        return removed.ok() ? 0 : 1;
    }, tree.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
}

TEST(RemoveTreeOnPosix, AMountInsideTheTreeIsNamedAndNothingOnItIsTouched) {
    if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
    const unit::ScratchDir scratch;
    // A folder of the same file system as the tree: the same device, another mount.
    const fs::path outside = scratch / "outside";
    fs::create_directories(outside / "sub");
    { std::ofstream{outside / "keep", std::ios::binary} << "data"; }
    { std::ofstream{outside / "sub" / "deep", std::ios::binary} << "more"; }
    const std::map<std::string, std::string> before = tree_of(outside);
    const fs::path tree = scratch / "tree";
    fs::create_directories(tree / "a" / "mnt");
    { std::ofstream{tree / "a" / "file", std::ios::binary} << "x"; }
    const fs::path report = scratch / "report";
    const pid_t child = ::fork();
    if (child == 0) {
        // A mount namespace of its own, so the mount goes when the child does whatever happens.
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        if (::mount(outside.c_str(), (tree / "a" / "mnt").c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(77);
        const runner::IoStatus removed = runner::files::remove_tree(tree);
        std::ofstream{report} << (removed.ok() ? std::string{"removed"} : removed.error().display());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace with a bind mount here";
    std::ifstream in{report};
    const std::string said{std::istreambuf_iterator<char>{in}, {}};
    EXPECT_EQ(said, "a mount point, not entered at path \"" + (tree / "a" / "mnt").string() + "\"");
    EXPECT_EQ(tree_of(outside), before);
    // Everything else of the tree went.
    EXPECT_EQ(tree_of(tree), (std::map<std::string, std::string>{{"a", "(folder)"}, {"a/mnt", "(folder)"}}));
}

}  // namespace
