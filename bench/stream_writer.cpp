// A child that writes MIB mebibytes to standard output and as many to standard error, in
// alternating 1 MiB pieces, so both pipes are busy at once.
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    const long mebibytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 64;
    const std::vector<char> piece(1 << 20, 'x');
    for (long i = 0; i < mebibytes; ++i) {
        if (std::fwrite(piece.data(), 1, piece.size(), stdout) != piece.size()) return 1;
        if (std::fwrite(piece.data(), 1, piece.size(), stderr) != piece.size()) return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
