/*
 * Compares what a run gave with what was expected and, on a mismatch, raises a failure whose text
 * shows both sides. Equality checks render the two values and meet in one function that lays out
 * the message, while the containment checks share another that fills the caller's message with the
 * text searched. Both then pass through a single step that picks the raise with or without a
 * reason. Renderings are bounded by message_side_limit, and whatever was dropped is counted in
 * words, so a huge output still gives a readable failure. Nothing is kept between calls.
 */
#include "scenario/checks.hpp"

#include <algorithm>
#include <optional>

#include "base/text.hpp"
#include "runner/failure_hook.hpp"
#include "tool/output_limit.hpp"

namespace golden {
namespace {

// The reason as the runner carries it: the few words on the first line, which side is whose on
// the next.
std::string carried(const Reason& reason) {
    return reason.sides.empty() ? reason.text : reason.text + '\n' + reason.sides;
}

// A null `reason` means none was given. The pointer need only live until the call, since carried()
// builds its own string from it before anything is raised.
[[noreturn]] void raise_with(std::string text, const Reason* reason, runner::SourceLocation where) {
    if (reason == nullptr) runner::raise_failure(std::move(text), where);
    runner::raise_failure_because(std::move(text), carried(*reason), where);
}

// The text grows in a fixed order: headline with the optional message, the two sides, the cut
// note, then the caller's note. The reason is not mixed in but handed to the runner separately.
[[noreturn]] void fail_equality(const std::string& left, const std::string& right,
                                std::optional<std::string_view> message, runner::SourceLocation where,
                                const std::optional<StreamCut>& cut = std::nullopt, std::string_view note = {},
                                const Reason* reason = nullptr) {
    std::string text = "assertion `left == right` failed";
    if (message) {
        text += ": ";
        text += *message;
    }
    // Both labels are eight characters wide, so the two values start in the same column and can be
    // compared by eye.
    text += "\n  left: " + left + "\n right: " + right;
    if (cut) text += '\n' + cut_note(*cut);
    if (!note.empty()) {
        text += '\n';
        text += note;
    }
    raise_with(std::move(text), reason, where);
}

// Starts with a space so it can follow a closing bracket directly; a caller that puts it on its
// own line has to drop that space. A count of 1 gives " and 1 more byte, left out".
std::string more_bytes(std::uint64_t count) {
    return " and " + std::to_string(count) + (count == 1 ? " more byte" : " more bytes") + ", left out";
}

}  // namespace

std::string cut_note(const StreamCut& cut) {
    return std::string{cut.stream} + " was cut at the output limit of " + std::to_string(cut.bound) + " bytes (" +
           std::string{output_limit_variable} + "); the run wrote " + std::to_string(cut.total);
}

std::string debug_rendering(std::int32_t value) { return std::to_string(value); }

std::string debug_rendering(Bytes bytes) {
    const std::size_t shown = std::min(bytes.data.size(), message_side_limit);
    std::string text = "[";
    // Up to five characters a byte: one growth instead of many.
    text.reserve(shown * 5 + 2);
    // The cast keeps bytes above 127 positive where char is signed: 0xFF prints as 255, not -1.
    for (std::size_t i = 0; i < shown; ++i) {
        if (i != 0) text += ", ";
        text += std::to_string(static_cast<unsigned char>(bytes.data[i]));
    }
    text += ']';
    // `shown` never exceeds the size, so the subtraction cannot wrap. Were the limit 4, ten bytes
    // held with 5 already left out would list 4 and report 6 + 5 = 11 more.
    const std::uint64_t rest = bytes.data.size() - shown + bytes.left_out;
    if (rest != 0) text += more_bytes(rest);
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

// `left_cut` takes no part in the condition here; it only adds its note once the sides differ.
void check_eq(Bytes left, Bytes right, const std::optional<StreamCut>& left_cut, runner::SourceLocation where) {
    if (left != right) fail_equality(debug_rendering(left), debug_rendering(right), std::nullopt, where, left_cut);
}

void check_eq(Bytes left, Bytes right, const std::optional<StreamCut>& left_cut, std::string_view note,
              runner::SourceLocation where) {
    if (left != right) fail_equality(debug_rendering(left), debug_rendering(right), std::nullopt, where, left_cut, note);
}

// The empty cut and note are spelled out only to reach the last parameter, the reason.
void check_eq(std::int32_t left, std::int32_t right, std::string_view message, const Reason& reason,
              runner::SourceLocation where) {
    if (left != right) fail_equality(debug_rendering(left), debug_rendering(right), message, where, std::nullopt, {}, &reason);
}

void check_eq(Bytes left, Bytes right, const std::optional<StreamCut>& left_cut, std::string_view note,
              const Reason& reason, runner::SourceLocation where) {
    if (left != right) {
        fail_equality(debug_rendering(left), debug_rendering(right), std::nullopt, where, left_cut, note, &reason);
    }
}

void check(bool condition, std::string_view condition_text, runner::SourceLocation where) {
    if (!condition) runner::raise_failure("assertion failed: " + std::string{condition_text}, where);
}

void check_contains(std::string_view text, std::string_view marker, std::string_view message,
                    runner::SourceLocation where) {
    check_contains(text, marker, message, std::nullopt, where);
}

namespace {

// An empty marker is found in any text. The marker is not added to the failure, so `message` has
// to name it if the reader is to see it.
void contains_or_fail(std::string_view text, std::string_view marker, std::string_view message,
                      const std::optional<StreamCut>& cut, const Reason* reason, runner::SourceLocation where) {
    if (text.find(marker) != std::string_view::npos) return;
    // Cut on a character's boundary, so the part shown stays valid text.
    const std::string_view shown = runner::utf8_prefix(text, message_side_limit);
    std::string placed{shown};
    // Counts both what the message drops and what the limit dropped before: 100 bytes held of 500
    // written, with 40 shown, gives 60 + 400 = 460. It needs `total` to be no less than `bound`,
    // as the difference would otherwise wrap.
    const std::uint64_t rest = text.size() - shown.size() + (cut ? cut->total - cut->bound : 0);
    if (rest != 0) placed += '\n' + more_bytes(rest).substr(1);
    std::string formatted{message};
    // The messages are the suite's own, each with exactly one placeholder.
    if (const auto at = formatted.find("{}"); at != std::string::npos) formatted.replace(at, 2, placed);
    // Added after the placeholder is filled, so the note ends the message wherever the shown text
    // stands in it.
    if (cut) formatted += '\n' + cut_note(*cut);
    raise_with(std::move(formatted), reason, where);
}

}  // namespace

void check_contains(std::string_view text, std::string_view marker, std::string_view message,
                    const std::optional<StreamCut>& cut, runner::SourceLocation where) {
    contains_or_fail(text, marker, message, cut, nullptr, where);
}

void check_contains(std::string_view text, std::string_view marker, std::string_view message,
                    const std::optional<StreamCut>& cut, const Reason& reason, runner::SourceLocation where) {
    contains_or_fail(text, marker, message, cut, &reason, where);
}

void fail_start(std::string_view step, const runner::IoError& error, runner::SourceLocation where) {
    runner::raise_failure(std::string{step} + ": " + error.debug(), where);
}

void fail_start(std::string_view step, const runner::IoError& error, const Reason& reason,
                runner::SourceLocation where) {
    raise_with(std::string{step} + ": " + error.debug(), &reason, where);
}

// Takes the error already rendered, so it serves any error type; the wording is that of Rust's own
// unwrap failure.
void fail_unwrap(std::string_view error_debug, runner::SourceLocation where) {
    runner::raise_failure("called `Result::unwrap()` on an `Err` value: " + std::string{error_debug}, where);
}

}  // namespace golden
