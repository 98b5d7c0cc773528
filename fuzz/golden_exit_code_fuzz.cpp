// The golden exit-code reader on any file content: it gives the number the trimmed text spells,
// or raises a failure; checked against a plain reference for ASCII text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "base/text.hpp"
#include "fuzz_support.hpp"
#include "runner/failure_hook.hpp"
#include "scenario/golden_files.hpp"

namespace {

// Decimal text with one optional sign and digits only, as a 32-bit number, or none.
std::optional<std::int32_t> reference(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{INT32_MAX} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

bool ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string_view ascii_trimmed(std::string_view text) {
    constexpr std::string_view space = "\t\n\v\f\r ";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// One file for every input, removed as the fuzzer ends, so that a run leaves nothing behind.
struct InputFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("golden-fuzz-" + std::to_string(std::random_device{}()) + ".exitcode");
    ~InputFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

const std::filesystem::path& golden_file() {
    static const InputFile file;
    return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes(data, size);
    std::ofstream{golden_file(), std::ios::binary | std::ios::trunc}.write(input.data(),
                                                                       static_cast<std::streamsize>(size));
    std::optional<std::int32_t> read;
    {
        const fuzz::QuietFailures quiet;
        try {
            read = golden::read_golden_exit_code(golden_file());
        } catch (const runner::RaisedFailure&) {
        }
    }
    // The trimmed text must itself parse the same way, whatever the white space was.
    const auto direct = golden::parse_i32(runner::trimmed_white_space(input));
    if (read && (!std::holds_alternative<std::int32_t>(direct) || std::get<std::int32_t>(direct) != *read)) {
        fuzz::broken("reader and parser disagree");
    }
    if (ascii(input) && read != reference(ascii_trimmed(input))) fuzz::broken("differs from the reference");
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit([] { std::filesystem::remove(golden_file()); });
    return 0;
}
