// A replaced file is a new file renamed over the name, never the old one rewritten in place: a
// reader that opened the old file goes on reading all of it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace
