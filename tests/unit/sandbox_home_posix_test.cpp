// A home is private to its user whatever the umask: a real tool keeps identities and messages
// in it, in a temporary directory that other local users share.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "scenario/scenario.hpp"
#include "tool/sandbox_home.hpp"

namespace golden {
namespace {

// Sets the process's umask for the life of a test and restores it afterwards.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(saved_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t saved_;
};

TEST(SandboxHomePosix, HomeIsMode0700WhateverTheUmask) {
    // None, a shared-group one, the usual one and a strict one.
    for (const mode_t mask : {mode_t{0}, mode_t{002}, mode_t{022}, mode_t{077}}) {
        const ScopedUmask scoped{mask};
        const SandboxHome home = made_home(sandbox_home());
        struct stat info{};
        ASSERT_EQ(::stat(home.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u) << "umask " << std::oct << mask;
    }
}

}  // namespace
}  // namespace golden
