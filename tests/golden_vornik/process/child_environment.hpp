// How a child's program and environment are made from what a run asks for, written once for the
// text of either platform (bytes on POSIX, UTF-16 on Windows). What differs, how names compare,
// where an entry's name ends, how a directory of the search path names a file, is handed in by
// the platform's child_process file.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/environment.hpp"
#include "platform/io_error.hpp"

namespace golden {

template <class Char>
bool has_nul(std::basic_string_view<Char> text) {
    return text.find(Char{}) != std::basic_string_view<Char>::npos;
}

template <class Char>
bool has_nul(const std::basic_string<Char>& text) {
    return has_nul(std::basic_string_view<Char>{text});
}

// What every platform refuses before it starts anything: no program, or a NUL in any text given,
// which would cut the text short where the system reads it.
runner::IoStatus check_child_request(const std::filesystem::path& program, std::span<const runner::NativeText> args,
                                     std::span<const std::pair<std::string, runner::NativeText>> env);

template <class Char>
using EnvEntry = std::pair<std::basic_string<Char>, std::basic_string<Char>>;

// The overrides with each name once, holding its last value, in order of first appearance.
template <class Char, class SameName>
std::vector<EnvEntry<Char>> effective_overrides(std::vector<EnvEntry<Char>> given, SameName same_name) {
    std::vector<EnvEntry<Char>> merged;
    merged.reserve(given.size());
    for (auto& entry : given) {
        const auto same = std::find_if(merged.begin(), merged.end(),
                                       [&](const auto& seen) { return same_name(seen.first, entry.first); });
        if (same != merged.end()) {
            same->second = std::move(entry.second);
        } else {
            merged.push_back(std::move(entry));
        }
    }
    return merged;
}

// The child's environment as "NAME=value" entries: the inherited ones with the overrides on top,
// after them.
template <class Char, class SameName, class EntryName>
std::vector<std::basic_string<Char>> child_environment(std::span<const std::basic_string_view<Char>> inherited,
                                                       const std::vector<EnvEntry<Char>>& overrides,
                                                       SameName same_name, EntryName entry_name) {
    std::vector<std::basic_string<Char>> entries;
    for (const std::basic_string_view<Char> text : inherited) {
        const std::basic_string_view<Char> name = entry_name(text);
        const bool overridden = std::any_of(overrides.begin(), overrides.end(),
                                            [&](const auto& o) { return same_name(o.first, name); });
        if (!overridden) entries.emplace_back(text);
    }
    for (const auto& [name, value] : overrides) {
        std::basic_string<Char> entry;
        entry.reserve(name.size() + 1 + value.size());
        entry.append(name).append(1, Char{'='}).append(value);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The value of PATH among the overrides, if they set it: the search path the child will see,
// since that is the one a shell would use for it.
template <class Char, class SameName>
std::optional<std::basic_string<Char>> overridden_path(const std::vector<EnvEntry<Char>>& overrides,
                                                       SameName same_name) {
    static constexpr Char path_name[] = {Char{'P'}, Char{'A'}, Char{'T'}, Char{'H'}};
    for (const auto& [name, value] : overrides) {
        if (same_name(name, std::basic_string_view<Char>{path_name, 4})) return value;
    }
    return std::nullopt;
}

// Walks `search_path`, entries parted by `separator`, and gives the first file that
// `candidate(entry)` finds (empty entries included: what they mean is the platform's).
template <class Char, class Candidate>
std::optional<std::basic_string<Char>> find_on_path(std::basic_string_view<Char> search_path, Char separator,
                                                    Candidate candidate) {
    std::size_t start = 0;
    while (start <= search_path.size()) {
        const std::size_t end = std::min(search_path.find(separator, start), search_path.size());
        if (auto found = candidate(search_path.substr(start, end - start))) return found;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace golden
