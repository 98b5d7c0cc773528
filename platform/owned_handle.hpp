// The one owner of an OS handle, closed when dropped: a file descriptor on POSIX, a HANDLE on
// Windows, held as an integer so that code shared by both names it alike. What counts as no
// handle and how one closes is the platform's (owned_handle_posix.cpp, owned_handle_windows.cpp).
#pragma once

#include <cstdint>
#include <utility>

namespace runner {

class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(std::intptr_t native) : native_(native) {}
    OwnedHandle(OwnedHandle&& other) noexcept : native_(std::exchange(other.native_, none)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            reset();
            native_ = std::exchange(other.native_, none);
        }
        return *this;
    }
    ~OwnedHandle() { reset(); }

    // Whether a handle is held: none when a call that makes one failed (-1, or on Windows also
    // a null HANDLE).
    explicit operator bool() const { return is_handle(native_); }
    std::intptr_t get() const { return native_; }
    // Gives the handle up unclosed, for a caller that closes it itself to learn how that went.
    std::intptr_t release() { return std::exchange(native_, none); }
    void reset() noexcept {
        if (is_handle(native_)) close_native(std::exchange(native_, none));
    }

private:
    static bool is_handle(std::intptr_t native) noexcept;
    static void close_native(std::intptr_t native) noexcept;

    static constexpr std::intptr_t none = -1;
    std::intptr_t native_ = none;
};

}  // namespace runner
