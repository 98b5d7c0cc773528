/*
 * Turns a seed and the tests' names into a repeatable order. The names are packed into one byte
 * stream and hashed; that hash and a running state, which starts as the seed, are then hashed
 * together for each position to pick a swap. Numbers are packed low byte first, whatever the
 * machine's own byte order.
 */
#include "runner/shuffle.hpp"

#include <bit>
#include <chrono>
#include <string>

#include "runner/failure_hook.hpp"

namespace runner {
namespace {

struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575;
    std::uint64_t v1 = 0x646f72616e646f6d;
    std::uint64_t v2 = 0x6c7967656e657261;
    std::uint64_t v3 = 0x7465646279746573;

    void round() {
        v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
        v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
    }

    void absorb(std::uint64_t word) {
        v3 ^= word;
        round();
        v0 ^= word;
    }
};

// The unsigned cast keeps bytes from 0x80 up from being sign-extended over the higher ones.
// `count` must be at most 8, or the shift would be undefined.
std::uint64_t load_le(const char* bytes, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i) {
        word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    }
    return word;
}

void append_le(std::string& bytes, std::uint64_t number) {
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((number >> (8 * i)) & 0xff);
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
    SipState state;
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) state.absorb(load_le(bytes.data() + at, 8));
    // This word is absorbed even when no bytes are left over: the 0 to 7 remaining ones fill it
    // from the bottom, and the length's low byte sits on top. For 10 bytes that is 2 bytes and a
    // 10.
    state.absorb(load_le(bytes.data() + whole, bytes.size() - whole) |
                 (std::uint64_t{bytes.size() & 0xff} << 56));
    state.v2 ^= 0xff;
    state.round();
    state.round();
    state.round();
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

std::vector<std::size_t> shuffled_positions(std::uint64_t seed, std::span<const std::string_view> names) {
    const std::size_t count = names.size();
    std::string stream;
    append_le(stream, count);
    for (const std::string_view name : names) {
        // Any change to these bytes changes the hash, and with it the order that a known seed
        // gives.
        append_le(stream, 2);
        stream += name;
        stream += '\xff';
        append_le(stream, 0);
    }
    const std::uint64_t names_hash = siphash13(stream);

    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::uint64_t state = seed;
    std::string block;
    for (std::size_t i = 0; i < count; ++i) {
        block.clear();
        append_le(block, state);
        append_le(block, names_hash);
        state = siphash13(block);
        // j stays within i to count - 1, so settled positions are not touched again. With count 5,
        // i 3 and state 7, 7 % 2 is 1 and j is 4.
        const std::size_t j = i + static_cast<std::size_t>(state % (count - i));
        std::swap(order[i], order[j]);
    }
    return order;
}

std::optional<std::uint64_t> run_seed(const RunOptions& options) {
    // A given seed wins even when `shuffle` is off.
    if (options.shuffle_seed) return options.shuffle_seed;
    if (!options.shuffle) return std::nullopt;
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // A negative count would turn into a huge seed in the cast below.
    if (since_epoch.count() < 0) {
        raise_failure("Failed to get system time: the system clock is " +
                      std::to_string(-since_epoch.count()) + " ns before the Unix epoch");
    }
    return static_cast<std::uint64_t>(since_epoch.count());
}

}  // namespace runner
