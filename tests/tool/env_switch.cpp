/*
 * Sorts an environment variable's text into on, off or unknown by comparing it with two fixed word
 * lists. read_switch settles the unset case itself, hands any other value to switch_value, and
 * turns an empty result into a raised failure.
 */
#include "tool/env_switch.hpp"

#include <array>
#include <string>

#include "failure_hook.hpp"
#include "os/environment.hpp"
#include "text.hpp"

namespace golden {
namespace {

// Only `text` is folded, and only A to Z, so `word` must already be lower case. Nothing is
// trimmed: "true " has five characters against four and fails on size.
bool same_word(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != word[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<bool> switch_value(std::string_view text) {
    constexpr std::array<std::string_view, 4> on_words{"1", "true", "yes", "on"};
    constexpr std::array<std::string_view, 5> off_words{"", "0", "false", "no", "off"};
    for (const std::string_view word : on_words) {
        if (same_word(text, word)) return true;
    }
    for (const std::string_view word : off_words) {
        if (same_word(text, word)) return false;
    }
    return std::nullopt;
}

bool read_switch(const char* name) {
    const std::optional<std::string> value = runner::env_var_os(name);
    if (!value) return false;
    const std::optional<bool> on = switch_value(*value);
    if (!on) {
        runner::raise_failure(std::string{name} + " is `" + runner::utf8_lossy(*value) +
                              "`, should be 1, true, yes or on to turn it on, or empty, 0, false, no or off to turn "
                              "it off.");
    }
    // Dereferencing here relies on raise_failure not returning.
    return *on;
}

}  // namespace golden
