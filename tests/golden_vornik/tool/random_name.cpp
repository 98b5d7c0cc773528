/*
 * Draws short random names and claims a directory under one of them. Each thread seeds its own
 * generator at its first draw, so drawing shares no state and takes no lock. Nothing here makes a
 * name unique: create_unique_dir relies on the directory's creation failing when the name is
 * taken, and then draws again.
 */
#include "tool/random_name.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>

#include "base/text.hpp"
#include "platform/file_system.hpp"

namespace golden {
namespace {

using runner::ErrorKind;
using runner::IoError;

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::uint32_t max_attempts = 1U << 16;

// splitmix64 turns clock and thread identity into a well-mixed seed; xorshift64* then draws.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

std::uint64_t next_random() {
    thread_local std::uint64_t state = [] {
        const auto clock = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        const auto thread = static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
        // The mix is one-to-one, so threads with different hashes that read the same clock value
        // still start from different mixed values.
        const std::uint64_t seed = mix(clock ^ mix(thread));
        return seed != 0 ? seed : 1;  // xorshift never leaves zero
    }();
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545f4914f6cdd1dULL;
}

// Uniform over the alphabet: draws from the biased top of the 64-bit range are rejected.
char random_letter() {
    constexpr std::uint64_t size = alphabet.size();
    // The largest multiple of 62 in range: UINT64_MAX % 62 is 15, so the top 16 values are drawn
    // again and every letter keeps equal odds.
    constexpr std::uint64_t limit = UINT64_MAX - UINT64_MAX % size;
    std::uint64_t draw;
    do draw = next_random();
    while (draw >= limit);
    return alphabet[draw % size];
}

}  // namespace

// RunRecord::create cuts off the first 4 characters and is_record_name expects 6 letters or digits
// after its prefix, so the length of ".tmp", the count and the alphabet must change together with
// them.
std::string temp_name() {
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name += random_letter();
    return name;
}

runner::IoResult<std::filesystem::path> create_unique_dir(const std::filesystem::path& parent) {
    for (std::uint32_t attempt = 0; attempt < max_attempts; ++attempt) {
        std::filesystem::path candidate = parent / temp_name();
        const runner::IoStatus made = runner::files::create_private_directory(candidate);
        if (made) return candidate;
        const ErrorKind kind = made.error().kind();
        // Only a taken name is worth another draw; other errors end the search at once, with the
        // candidate's path.
        if (kind != ErrorKind::AlreadyExists && kind != ErrorKind::AddrInUse) {
            return IoError::at_path(made.error(), candidate);
        }
    }
    constexpr std::string_view exhausted = "too many temporary files exist";
    return IoError::at_path(
        IoError::custom(ErrorKind::AlreadyExists, runner::quoted(exhausted), std::string{exhausted}), parent);
}

}  // namespace golden
