// Terminal descriptions in the compiled terminfo format, and where to find them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// One terminal's capabilities, each known by its standard short name ("colors", "setaf").
struct TerminalDescription {
    std::vector<std::string> names;
    std::set<std::string, std::less<>> booleans;  // the ones that are true
    std::map<std::string, std::int32_t, std::less<>> numbers;
    std::map<std::string, std::string, std::less<>> strings;  // raw bytes, parameters unexpanded

    bool flag(std::string_view name) const;
    std::optional<std::int32_t> number(std::string_view name) const;
    std::optional<std::string_view> string(std::string_view name) const;
};

// Files larger than this are not descriptions (the format's own limit is 32 KiB).
inline constexpr std::size_t max_terminfo_file_size = 1 << 20;

// Parses a compiled description (16-bit numbers, magic 0432, or 32-bit numbers, magic 01036).
// Bytes that do not conform give none; nothing outside `bytes` is ever read. Capabilities past
// the standard tables and the extended section are ignored.
std::optional<TerminalDescription> parse_terminfo(std::string_view bytes);

// Reads and parses one file; none when it is unreadable, oversized or malformed.
std::optional<TerminalDescription> read_terminfo_file(const std::filesystem::path& file);

// The environment the lookup depends on; unset variables are none.
struct TerminfoEnvironment {
    std::optional<std::string> term;
    std::optional<std::string> terminfo;
    std::optional<std::string> terminfo_dirs;
    std::optional<std::string> home;

    static TerminfoEnvironment from_process();
};

// The directories to search, in order, whether or not they exist.
std::vector<std::filesystem::path> terminfo_search_dirs(const TerminfoEnvironment& environment);

// The first of DIR/C/TERM and DIR/H/TERM (C the first character of `term`, H its code point in
// lower-case hexadecimal) that is a file, over the directories in order.
std::optional<std::filesystem::path> find_terminfo_file(std::string_view term,
                                                        std::span<const std::filesystem::path> dirs);

// The description of the terminal named by TERM, or none; the reason is never reported.
std::optional<TerminalDescription> lookup_terminfo(const TerminfoEnvironment& environment);

// The description used for mintty when the database has none: eight colours, plain escapes.
TerminalDescription cygwin_description();

}  // namespace runner
