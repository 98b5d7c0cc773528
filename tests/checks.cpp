/*
 * Formats the suite's failure texts and hands each to runner::raise_failure. The check_eq
 * overloads compare first and render their operands only on a mismatch, then meet in
 * fail_equality. `where` is passed along unchanged, because its default argument is evaluated at
 * the caller; a new helper in between has to take and forward it too.
 */
#include "checks.hpp"

#include <optional>

#include "failure_hook.hpp"

namespace golden {
namespace {

// With "exit code" as message, 2 against 0 reads "assertion `left == right` failed: exit code",
// then "  left: 2" and " right: 0". An empty message still adds the ": "; only nullopt leaves it
// out.
[[noreturn]] void fail_equality(const std::string& left, const std::string& right,
                                std::optional<std::string_view> message, runner::SourceLocation where) {
    std::string text = "assertion `left == right` failed";
    if (message) {
        text += ": ";
        text += *message;
    }
    text += "\n  left: " + left + "\n right: " + right;
    runner::raise_failure(std::move(text), where);
}

}  // namespace

std::string debug_rendering(std::int32_t value) { return std::to_string(value); }

std::string debug_rendering(Bytes bytes) {
    std::string text = "[";
    for (std::size_t i = 0; i < bytes.data.size(); ++i) {
        if (i != 0) text += ", ";
        // Plain char may be signed; without the cast byte 0xFF could show as -1 instead of 255.
        text += std::to_string(static_cast<unsigned char>(bytes.data[i]));
    }
    text += ']';
    return text;
}

void check_eq(std::int32_t left, std::int32_t right, std::string_view message, runner::SourceLocation where) {
    if (left != right) fail_equality(debug_rendering(left), debug_rendering(right), message, where);
}

void check_eq(std::int32_t left, std::int32_t right, runner::SourceLocation where) {
    if (left != right) fail_equality(debug_rendering(left), debug_rendering(right), std::nullopt, where);
}

void check_eq(Bytes left, Bytes right, std::string_view message, runner::SourceLocation where) {
    if (left != right) fail_equality(debug_rendering(left), debug_rendering(right), message, where);
}

void check_eq(Bytes left, Bytes right, runner::SourceLocation where) {
    if (left != right) fail_equality(debug_rendering(left), debug_rendering(right), std::nullopt, where);
}

void check(bool condition, std::string_view condition_text, runner::SourceLocation where) {
    if (!condition) runner::raise_failure("assertion failed: " + std::string{condition_text}, where);
}

void check_contains(std::string_view text, std::string_view marker, std::string_view message,
                    runner::SourceLocation where) {
    // An empty marker is found in any text, so it passes.
    if (text.find(marker) != std::string_view::npos) return;
    // The replacement happens once, so a "{}" inside `text` itself stays as it is.
    std::string formatted{message};
    // The messages are the suite's own, each with exactly one placeholder.
    if (const auto at = formatted.find("{}"); at != std::string::npos) formatted.replace(at, 2, text);
    runner::raise_failure(std::move(formatted), where);
}

void fail_start(std::string_view step, const runner::IoError& error, runner::SourceLocation where) {
    runner::raise_failure(std::string{step} + ": " + error.debug(), where);
}

// Takes the error already rendered, so it serves IoError and ParseIntError alike.
void fail_unwrap(std::string_view error_debug, runner::SourceLocation where) {
    runner::raise_failure("called `Result::unwrap()` on an `Err` value: " + std::string{error_debug}, where);
}

}  // namespace golden
