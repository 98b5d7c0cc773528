/*
 * Loads the expected output and exit code of a scenario from its golden files. golden_stdout and
 * golden_exit_code build a path from the name and pass it to the read functions, which also accept
 * a path directly. Output is returned as raw bytes, while an exit code is checked as UTF-8,
 * trimmed and parsed. The read functions end in a raised failure when something is wrong;
 * parse_i32 returns its error as a value instead.
 */
#include "golden_files.hpp"

#include <cstdint>

#include "environment.hpp"
#include "failure_hook.hpp"
#include "checks.hpp"
#include "file_system.hpp"
#include "source_location.hpp"
#include "tool_command.hpp"

namespace golden {
namespace {

// The view borrows from `text`, which has to live until utf8_lossy has built its own string.
std::string shown_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return runner::utf8_lossy(std::string_view{reinterpret_cast<const char*>(text.data()), text.size()});
}

[[noreturn]] void fail_read(const std::filesystem::path& file, const runner::IoError& error,
                            runner::SourceLocation where) {
    runner::raise_failure("Failed to read " + shown_path(file) + ": " + error.display(), where);
}

// The extension is appended as text, so a name with a dot keeps it: "a.b" gives "a.b.stdout".
std::filesystem::path golden_file(std::string_view name, std::string_view extension) {
    std::string file_name{name};
    file_name += extension;
    return golden_dir() / file_name;
}

// U+FFFD is not in the set, so the fallback of decode_first stops trimming at malformed bytes.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

// Judges by the lead byte alone. The result can exceed the bytes left, and a stray continuation
// byte counts as 2, so decode_first has to check it.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xe0) return 2;
    if (lead < 0xf0) return 3;
    return 4;
}

// The code point of the sequence of `length` bytes that starts `text`; U+FFFD when the
// bytes cannot be one sequence (the readers only trim valid UTF-8, other callers may not).
char32_t decode_first(std::string_view text, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[0]);
    // Comparing with the lead byte's own length also catches surplus continuation bytes found by
    // the backward scan: "a" followed by 0x80 arrives as length 2 where the lead says 1.
    if (length > 4 || length > text.size() || length != sequence_length(lead)) return 0xfffd;
    if (length == 1) return lead;
    static constexpr unsigned char lead_mask[] = {0, 0, 0x1f, 0x0f, 0x07};
    char32_t c = lead & lead_mask[length];
    // Each further byte adds six bits: E3 80 80 starts with 3 and ends as 0x3000.
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3fU);
    return c;
}

}  // namespace

std::filesystem::path golden_dir() { return project_root() / "tests/golden/vornik"; }

std::string golden_stdout(std::string_view name) { return read_golden_stdout(golden_file(name, ".stdout")); }

std::int32_t golden_exit_code(std::string_view name) {
    return read_golden_exit_code(golden_file(name, ".exitcode"));
}

std::string read_golden_stdout(const std::filesystem::path& file) {
    auto bytes = fs::read_file(file);
    if (!bytes) fail_read(file, bytes.error(), runner::SourceLocation::current());
    // Moves the string out of the result; `bytes` is not itself the returned object, so a plain
    // return of its content would copy. Nothing is trimmed, so a final line feed counts.
    return std::move(*bytes);
}

std::int32_t read_golden_exit_code(const std::filesystem::path& file) {
    auto bytes = fs::read_file(file);
    if (!bytes) fail_read(file, bytes.error(), runner::SourceLocation::current());
    if (!runner::is_utf8(*bytes)) {
        fail_read(file, runner::IoError::with_message(runner::ErrorKind::InvalidData, "stream did not contain valid UTF-8"),
                  runner::SourceLocation::current());
    }
    // Trimming lets a file holding "3" and a line feed parse as 3; a file of white space alone
    // yields the Empty error.
    const auto parsed = parse_i32(trim_white_space(*bytes));
    if (const auto* error = std::get_if<ParseIntError>(&parsed)) fail_unwrap(error->debug());
    return std::get<std::int32_t>(parsed);
}

std::string ParseIntError::debug() const {
    static constexpr std::string_view names[] = {"Empty", "InvalidDigit", "PosOverflow", "NegOverflow"};
    // The enumerator's value is the index, so the names must stay in the order of IntErrorKind.
    return "ParseIntError { kind: " + std::string{names[static_cast<std::size_t>(kind)]} + " }";
}

std::variant<std::int32_t, ParseIntError> parse_i32(std::string_view text) {
    if (text.empty()) return ParseIntError{IntErrorKind::Empty};
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
        // A lone sign is an invalid digit; only text without any character is Empty.
        if (text.empty()) return ParseIntError{IntErrorKind::InvalidDigit};
    }
    // Built in the sign's own direction, so -2147483648 needs no wider type; the first
    // problem met from the left decides the error.
    std::int32_t value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return ParseIntError{IntErrorKind::InvalidDigit};
        const auto digit = static_cast<std::int32_t>(ch - '0');
        if (negative) {
            // Division truncates toward zero, so this is exactly value * 10 - digit < INT32_MIN.
            if (value < (INT32_MIN + digit) / 10) return ParseIntError{IntErrorKind::NegOverflow};
            // After -214748364 the digit 8 still fits and gives INT32_MIN, while 9 is a
            // NegOverflow.
            value = value * 10 - digit;
        } else {
            // Tested before multiplying, as signed overflow is undefined: after 214748364 the
            // digit 7 passes and 8 is a PosOverflow.
            if (value > (INT32_MAX - digit) / 10) return ParseIntError{IntErrorKind::PosOverflow};
            value = value * 10 + digit;
        }
    }
    return value;
}

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(text.front()));
        if (!is_white_space(decode_first(text, length))) break;
        // Cannot run past the end: a length beyond the text decodes as U+FFFD and has left the
        // loop.
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // Steps back over continuation bytes (10xxxxxx) to the start of the last character, so
        // that it is tested and removed whole.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xc0U) == 0x80) --start;
        if (!is_white_space(decode_first(text.substr(start), text.size() - start))) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

}  // namespace golden
