#include "process/byte_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace golden {
namespace {

// Appends `text` through the spare-room interface, in pieces of at most `piece` bytes.
void append(ByteBuffer& buffer, std::string_view text, std::size_t piece) {
    while (!text.empty()) {
        const std::span<char> room = buffer.spare(piece);
        ASSERT_GE(room.size(), piece);
        const std::size_t count = std::min(piece, text.size());
        text.copy(room.data(), count);
        buffer.commit(count);
        text.remove_prefix(count);
    }
}

TEST(ByteBuffer, KeepsEveryByteAcrossManyRegrowths) {
    // Several megabytes of a non-repeating pattern, including NUL bytes, in odd-sized pieces:
    // each regrowth must carry over exactly what was committed.
    std::string expected;
    for (std::size_t i = 0; expected.size() < 5'000'000; ++i) expected += static_cast<char>((i * 7919) % 251);
    ByteBuffer buffer;
    append(buffer, expected, 4093);
    EXPECT_EQ(buffer.size(), expected.size());
    EXPECT_TRUE(buffer.view() == expected);
}

TEST(ByteBuffer, MovesOwnershipAndClears) {
    ByteBuffer first;
    append(first, "abc", 1);
    ByteBuffer second = std::move(first);
    EXPECT_EQ(second.view(), "abc");
    EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty

    ByteBuffer third;
    append(third, "xyz", 2);
    third = std::move(second);
    EXPECT_EQ(third.view(), "abc");

    third.clear();
    EXPECT_TRUE(third.empty());
    append(third, "again", 64);
    EXPECT_EQ(third.view(), "again");
}

TEST(ByteBuffer, GrowsNoFurtherThanItsCeilingAndCountsWhatIsLeftOut) {
    // A ceiling that no doubling reaches exactly: the block stops at it, not at the next power.
    constexpr std::size_t ceiling = 200'000;
    ByteBuffer buffer;
    while (buffer.size() < ceiling) {
        const std::span<char> room = buffer.spare(1, ceiling);
        ASSERT_LE(buffer.size() + room.size(), ceiling);
        std::fill(room.begin(), room.end(), 'k');
        buffer.commit(room.size());
    }
    EXPECT_EQ(buffer.size(), ceiling);
    EXPECT_FALSE(buffer.cut());
    buffer.leave_out(7);
    buffer.leave_out(5);
    EXPECT_TRUE(buffer.cut());
    EXPECT_EQ(buffer.left_out(), 12U);
    EXPECT_EQ(buffer.total(), ceiling + 12);
    // The count travels with the bytes.
    const ByteBuffer moved = std::move(buffer);
    EXPECT_EQ(moved.total(), ceiling + 12);
    EXPECT_EQ(moved.view(), std::string(ceiling, 'k'));
}

}  // namespace
}  // namespace golden
