// Named operating-system threads: the name a thread reports, and how its end is told to join.
#include "platform/os_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace runner {
namespace {

TEST(OsThread, ThreadsAreUnnamedUntilNamed) {
    std::string name;
    std::thread([&] { name = thread_name(); }).join();
    EXPECT_EQ(name, "<unnamed>");

    const std::string long_name = "a_test_name_well_beyond_the_fifteen_bytes_of_an_os_thread_name";
    auto thread = OsThread::spawn(long_name, 64 * 1024, [&] { name = thread_name(); });
    ASSERT_TRUE(thread.ok());
    EXPECT_FALSE(thread->join());
    EXPECT_EQ(name, long_name);
}

// An exception that ends the work, of any type and even after the work has handed over its
// result, is what join reports; a plain end is not.
TEST(OsThread, JoinReportsAnExceptionThatEndedTheWork) {
    std::atomic<bool> reported{false};
    auto throwing = OsThread::spawn("reports-then-throws", 1 << 20, [&] {
        reported = true;
        throw std::runtime_error("after the result");
    });
    auto odd = OsThread::spawn("throws-a-number", 0, [] { throw 42; });
    ASSERT_TRUE(throwing.ok() && odd.ok());
    EXPECT_TRUE(throwing->join());
    EXPECT_TRUE(reported);
    EXPECT_FALSE(throwing->join());  // already joined
    EXPECT_TRUE(odd->join());

    auto plain = OsThread::spawn("reports-and-ends", 0, [&] { reported = false; });
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain->join());
    EXPECT_FALSE(reported);
}

}  // namespace
}  // namespace runner
