// Replacing a file whole, as blessing rewrites a golden file: the exact bytes under the name,
// nothing left beside it, and a folder in the way an error that leaves the folder be.
#include "platform/environment.hpp"
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "unit/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& file) {
    std::ifstream in{file, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

std::size_t entries_in(const fs::path& dir) {
    std::size_t count = 0;
    for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator{dir}) ++count;
    return count;
}

TEST(ReplaceFile, CreatesOrReplacesTheWholeFileWithExactlyTheBytes) {
    const unit::ScratchDir scratch;
    const fs::path file = scratch / "list.stdout";
    const std::string bytes{"A\tB\r\n\0end", 9};
    ASSERT_TRUE(runner::replace_file(runner::path_utf8(file), bytes).ok());
    EXPECT_EQ(read_bytes(file), bytes);

    // A longer file before leaves nothing of its own behind.
    { std::ofstream{file, std::ios::binary} << std::string(4096, 'x'); }
    ASSERT_TRUE(runner::replace_file(runner::path_utf8(file), "3\n").ok());
    EXPECT_EQ(read_bytes(file), "3\n");
    ASSERT_TRUE(runner::replace_file(runner::path_utf8(file), "").ok());
    EXPECT_EQ(read_bytes(file), "");
    EXPECT_EQ(entries_in(scratch.path()), 1u);
}

TEST(ReplaceFile, AFolderInTheWayOrAMissingFolderIsAnErrorAndNothingIsLeft) {
    const unit::ScratchDir scratch;
    const fs::path folder = scratch / "setup.exitcode";
    fs::create_directories(folder / "inside");
    const runner::IoStatus onto_folder = runner::replace_file(runner::path_utf8(folder), "0\n");
    ASSERT_FALSE(onto_folder.ok());
    EXPECT_EQ(onto_folder.error().kind(), runner::ErrorKind::IsADirectory) << onto_folder.error().debug();
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    EXPECT_EQ(entries_in(scratch.path()), 1u);

    const runner::IoStatus no_folder =
        runner::replace_file(runner::path_utf8(scratch / "absent" / "setup.exitcode"), "0\n");
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error().kind(), runner::ErrorKind::NotFound) << no_folder.error().debug();
    EXPECT_EQ(entries_in(scratch.path()), 1u);
}

}  // namespace
