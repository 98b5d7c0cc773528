// A tool stuck in a print loop, for the flood benchmarks: whatever it is asked, it writes
// FLOOD_BYTES bytes of "a" to standard output in 1 MiB pieces, then the hint `list` gives on
// standard error, and exits with 0.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main() {
    const char* size = std::getenv("FLOOD_BYTES");
    unsigned long long left = size != nullptr ? std::strtoull(size, nullptr, 10) : 0;
    const std::vector<char> piece(1 << 20, 'a');
    while (left != 0) {
        const std::size_t count = static_cast<std::size_t>(std::min<unsigned long long>(left, piece.size()));
        if (std::fwrite(piece.data(), 1, count, stdout) != count) return 1;
        left -= count;
    }
    std::fputs("No online listeners. Pass --all to include offline.\n", stderr);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
