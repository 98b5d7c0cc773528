/*
 * Finds the compiled terminfo entry for a terminal and turns it into maps from capability names to
 * values. Environment settings give an ordered list of directories, the list gives one file, and
 * the bytes of that file are parsed; a failure along the way ends as an empty optional without a
 * reason. Parsing is all or nothing: one illegal value discards the whole description. The format
 * stores capabilities by position without their names, so the tables below must keep their exact
 * order. A small built-in description needs no file at all.
 */
#include "runner/console/terminfo.hpp"

#include <array>
#include <fstream>
#include <system_error>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "platform/home_directory.hpp"
#include "runner/console/terminal.hpp"
#include "runner/settings_table.hpp"

namespace runner {
namespace {

// The standard capability names in the order of the compiled tables.
constexpr std::array<std::string_view, 37> boolean_names = {
    "bw", "am", "xsb", "xhp", "xenl", "eo", "gn", "hc", "km", "hs", "in", "da", "db", "mir", "msgr",
    "os", "eslok", "xt", "hz", "ul", "xon", "nxon", "mc5i", "chts", "nrrmc", "npc", "ndscr", "ccc",
    "bce", "hls", "xhpa", "crxm", "daisy", "xvpa", "sam", "cpix", "lpix",
};
// The position is the key: "colors" is at index 13, so it names the fourteenth number in a file.
// An entry added or removed in the middle would rename those after it.
constexpr std::array<std::string_view, 33> number_names = {
    "cols", "it", "lines", "lm", "xmc", "pb", "vt", "wsl", "nlab", "lh", "lw", "ma", "wnum",
    "colors", "pairs", "ncv", "bufsz", "spinv", "spinh", "maddr", "mjump", "mcs", "mls", "npins",
    "orc", "orl", "orhi", "orvi", "cps", "widcs", "btns", "bitwin", "bitype",
};
// Indexed like the two tables above, but by slot in the offset table: "cup" is at index 10, so its
// offset lies 20 bytes into that table.
constexpr std::array<std::string_view, 394> string_names = {
    "cbt", "bel", "cr", "csr", "tbc", "clear", "el", "ed", "hpa", "cmdch", "cup", "cud1", "home",
    "civis", "cub1", "mrcup", "cnorm", "cuf1", "ll", "cuu1", "cvvis", "dch1", "dl1", "dsl", "hd",
    "smacs", "blink", "bold", "smcup", "smdc", "dim", "smir", "invis", "prot", "rev", "smso",
    "smul", "ech", "rmacs", "sgr0", "rmcup", "rmdc", "rmir", "rmso", "rmul", "flash", "ff", "fsl",
    "is1", "is2", "is3", "if", "ich1", "il1", "ip", "kbs", "ktbc", "kclr", "kctab", "kdch1", "kdl1",
    "kcud1", "krmir", "kel", "ked", "kf0", "kf1", "kf10", "kf2", "kf3", "kf4", "kf5", "kf6", "kf7",
    "kf8", "kf9", "khome", "kich1", "kil1", "kcub1", "kll", "knp", "kpp", "kcuf1", "kind", "kri",
    "khts", "kcuu1", "rmkx", "smkx", "lf0", "lf1", "lf10", "lf2", "lf3", "lf4", "lf5", "lf6", "lf7",
    "lf8", "lf9", "rmm", "smm", "nel", "pad", "dch", "dl", "cud", "ich", "indn", "il", "cub", "cuf",
    "rin", "cuu", "pfkey", "pfloc", "pfx", "mc0", "mc4", "mc5", "rep", "rs1", "rs2", "rs3", "rf",
    "rc", "vpa", "sc", "ind", "ri", "sgr", "hts", "wind", "ht", "tsl", "uc", "hu", "iprog", "ka1",
    "ka3", "kb2", "kc1", "kc3", "mc5p", "rmp", "acsc", "pln", "kcbt", "smxon", "rmxon", "smam",
    "rmam", "xonc", "xoffc", "enacs", "smln", "rmln", "kbeg", "kcan", "kclo", "kcmd", "kcpy",
    "kcrt", "kend", "kent", "kext", "kfnd", "khlp", "kmrk", "kmsg", "kmov", "knxt", "kopn", "kopt",
    "kprv", "kprt", "krdo", "kref", "krfr", "krpl", "krst", "kres", "ksav", "kspd", "kund", "kBEG",
    "kCAN", "kCMD", "kCPY", "kCRT", "kDC", "kDL", "kslt", "kEND", "kEOL", "kEXT", "kFND", "kHLP",
    "kHOM", "kIC", "kLFT", "kMSG", "kMOV", "kNXT", "kOPT", "kPRV", "kPRT", "kRDO", "kRPL", "kRIT",
    "kRES", "kSAV", "kSPD", "kUND", "rfi", "kf11", "kf12", "kf13", "kf14", "kf15", "kf16", "kf17",
    "kf18", "kf19", "kf20", "kf21", "kf22", "kf23", "kf24", "kf25", "kf26", "kf27", "kf28", "kf29",
    "kf30", "kf31", "kf32", "kf33", "kf34", "kf35", "kf36", "kf37", "kf38", "kf39", "kf40", "kf41",
    "kf42", "kf43", "kf44", "kf45", "kf46", "kf47", "kf48", "kf49", "kf50", "kf51", "kf52", "kf53",
    "kf54", "kf55", "kf56", "kf57", "kf58", "kf59", "kf60", "kf61", "kf62", "kf63", "el1", "mgc",
    "smgl", "smgr", "fln", "sclk", "dclk", "rmclk", "cwin", "wingo", "hup", "dial", "qdial", "tone",
    "pulse", "hook", "pause", "wait", "u0", "u1", "u2", "u3", "u4", "u5", "u6", "u7", "u8", "u9",
    "op", "oc", "initc", "initp", "scp", "setf", "setb", "cpi", "lpi", "chr", "cvr", "defc",
    "swidm", "sdrfq", "sitm", "slm", "smicm", "snlq", "snrmq", "sshm", "ssubm", "ssupm", "sum",
    "rwidm", "ritm", "rlm", "rmicm", "rshm", "rsubm", "rsupm", "rum", "mhpa", "mcud1", "mcub1",
    "mcuf1", "mvpa", "mcuu1", "porder", "mcud", "mcub", "mcuf", "mcuu", "scs", "smgb", "smgbp",
    "smglp", "smgrp", "smgt", "smgtp", "sbim", "scsd", "rbim", "rcsd", "subcs", "supcs", "docr",
    "zerom", "csnm", "kmous", "minfo", "reqmp", "getm", "setaf", "setab", "pfxl", "devt", "csin",
    "s0ds", "s1ds", "s2ds", "s3ds", "smglr", "smgtb", "birep", "binel", "bicr", "colornm", "defbi",
    "endbi", "setcolor", "slines", "dispc", "smpch", "rmpch", "smsc", "rmsc", "pctrm", "scesc",
    "scesa", "ehhlm", "elhlm", "elohlm", "erhlm", "ethlm", "evhlm", "sgr1", "slength",
};

// Octal, as the format is usually described: 0432 is 0x011A, stored as the bytes 1A 01, and 01036
// is 0x021E, stored as 1E 02.
constexpr std::uint16_t magic_16bit = 0432;
constexpr std::uint16_t magic_32bit = 01036;
// Both markers leave the capability out of the parsed description, so a lookup cannot tell absent
// from cancelled.
constexpr std::int32_t absent = -1;
constexpr std::int32_t cancelled = -2;

// Little-endian fields of a compiled description; callers check the bounds first.
class Bytes {
public:
    // Only a view is kept, so the bytes given here must outlive this object.
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
    std::size_t size() const { return bytes_.size(); }
    std::string_view slice(std::size_t at, std::size_t length) const { return bytes_.substr(at, length); }
    // Without the cast to unsigned, a byte of 0x80 or more could be negative where char is signed,
    // and would spoil the bits combined in i16 and i32.
    std::uint8_t u8(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }
    // The detour through 16 bits restores the sign: FE FF combines to 0xFFFE, which becomes -2,
    // the cancelled marker.
    std::int32_t i16(std::size_t at) const {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(u8(at) | u8(at + 1) << 8));
    }
    // Each byte is widened to unsigned before shifting, because a high byte shifted by 24 could
    // overflow a signed int.
    std::int32_t i32(std::size_t at) const {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(u8(at)) |
                                         static_cast<std::uint32_t>(u8(at + 1)) << 8 |
                                         static_cast<std::uint32_t>(u8(at + 2)) << 16 |
                                         static_cast<std::uint32_t>(u8(at + 3)) << 24);
    }

private:
    std::string_view bytes_;
};

// A value in the number or offset tables: absent, cancelled, or non-negative; anything else
// does not conform.
bool is_legal(std::int32_t value) { return value >= cancelled; }

// Empty pieces are kept: "a::b" gives "a", "" and "b", and an empty text gives one empty piece.
// The search path relies on this, since an empty entry has a meaning there.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    while (true) {
        const std::size_t end = text.find(separator);
        parts.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) return parts;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

// Only true flags are stored, so false, cancelled and unknown names all answer false.
bool TerminalDescription::flag(std::string_view name) const { return booleans.contains(name); }

// The parser stores no negative numbers, so a value found in a parsed description is zero or more.
std::optional<std::int32_t> TerminalDescription::number(std::string_view name) const {
    const auto found = numbers.find(name);
    if (found == numbers.end()) return std::nullopt;
    return found->second;
}

// The view points into this description's own map and dangles once the description is destroyed or
// that entry changes.
std::optional<std::string_view> TerminalDescription::string(std::string_view name) const {
    const auto found = strings.find(name);
    if (found == strings.end()) return std::nullopt;
    return found->second;
}

// Sections follow one another: a 12-byte header, names, booleans, a padding byte if needed,
// numbers, string offsets and the string table. All positions are worked out and checked against
// the file size before any section is read.
std::optional<TerminalDescription> parse_terminfo(std::string_view raw) {
    const Bytes bytes(raw);
    constexpr std::size_t header_size = 12;
    if (bytes.size() > max_terminfo_file_size || bytes.size() < header_size) return std::nullopt;

    const auto magic = static_cast<std::uint16_t>(bytes.i16(0));
    if (magic != magic_16bit && magic != magic_32bit) return std::nullopt;
    // Only the numbers change width with the magic; header fields and string offsets stay 16 bits
    // in both formats.
    const std::size_t number_width = magic == magic_16bit ? 2 : 4;
    std::array<std::size_t, 5> header{};  // names size, booleans, numbers, strings, table size
    for (std::size_t i = 0; i < header.size(); ++i) {
        // The five fields fill bytes 2 to 11, right after the magic.
        const std::int32_t value = bytes.i16(2 + 2 * i);
        // A negative size would turn into a huge one in the cast to size_t and defeat the bounds
        // check below.
        if (value < 0) return std::nullopt;
        header[i] = static_cast<std::size_t>(value);
    }
    const auto [names_size, boolean_count, number_count, string_count, table_size] = header;

    // Each field is below 32 KiB, so these sums cannot overflow.
    const std::size_t booleans_at = header_size + names_size;
    std::size_t numbers_at = booleans_at + boolean_count;
    // For example, 20 bytes of names and 37 booleans end at 12 + 20 + 37 = 69, so the numbers
    // start at 70.
    numbers_at += numbers_at % 2;  // numbers start on an even offset
    const std::size_t strings_at = numbers_at + number_count * number_width;
    const std::size_t table_at = strings_at + string_count * 2;
    // The string table comes last, so this one check covers the earlier sections too, and the
    // unchecked reads below depend on it. Extra bytes after the table are allowed.
    if (table_at + table_size > bytes.size()) return std::nullopt;

    TerminalDescription description;
    const std::string_view names = bytes.slice(header_size, names_size);
    const std::size_t names_end = names.find('\0');
    // The names must end with a NUL inside their section, so an empty section is refused as well.
    if (names_end == std::string_view::npos || !is_utf8(names.substr(0, names_end))) return std::nullopt;
    // "xterm|X11 terminal" gives two names.
    description.names = split(names.substr(0, names_end), '|');

    for (std::size_t i = 0; i < boolean_count; ++i) {
        const std::uint8_t value = bytes.u8(booleans_at + i);
        // Octal 0376 is the byte 0xFE, which is -2 when read as signed: a cancelled flag, legal
        // but not stored.
        if (value > 1 && value != 0376) return std::nullopt;
        // Values past the end of the name table are still validated, but have no name to be stored
        // under.
        if (value == 1 && i < boolean_names.size()) description.booleans.emplace(boolean_names[i]);
    }
    for (std::size_t i = 0; i < number_count; ++i) {
        const std::size_t at = numbers_at + i * number_width;
        const std::int32_t value = number_width == 2 ? bytes.i16(at) : bytes.i32(at);
        // Anything below -2 rejects the file, while -1 and -2 are legal and skipped by the next
        // line.
        if (!is_legal(value)) return std::nullopt;
        if (value >= 0 && i < number_names.size()) description.numbers.emplace(number_names[i], value);
    }
    const std::string_view table = bytes.slice(table_at, table_size);
    for (std::size_t i = 0; i < string_count; ++i) {
        // Offsets count from the start of the string table, not of the file.
        const std::int32_t offset = bytes.i16(strings_at + 2 * i);
        if (!is_legal(offset)) return std::nullopt;
        if (offset == absent || offset == cancelled) continue;
        const auto start = static_cast<std::size_t>(offset);
        // A string must begin inside the table and have its NUL there too; otherwise it would run
        // past the section.
        const std::size_t end = start < table.size() ? table.find('\0', start) : std::string_view::npos;
        if (end == std::string_view::npos) return std::nullopt;
        if (i < string_names.size()) {
            description.strings.emplace(string_names[i], table.substr(start, end - start));
        }
    }
    return description;
}

std::optional<TerminalDescription> read_terminfo_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // Read in small pieces: descriptions are a few KiB, and a buffer the size of the limit
    // costs a start-up its page faults. Reading past the limit is enough to refuse the file.
    std::string bytes;
    char piece[8192];
    // The loop may overshoot the limit by less than one piece; parse_terminfo then refuses the
    // size. A file of exactly the limit still passes that check.
    while (bytes.size() <= max_terminfo_file_size) {
        in.read(piece, sizeof piece);
        // The last read usually comes up short and sets the fail bit, so its bytes are appended
        // before the stream is tested.
        bytes.append(piece, static_cast<std::size_t>(in.gcount()));
        if (!in) break;
    }
    // Reaching the end of the file is normal here; only the bad bit means that reading itself
    // failed.
    if (in.bad()) return std::nullopt;
    return parse_terminfo(bytes);
}

TerminfoEnvironment TerminfoEnvironment::from_process() {
    return {
        .term = runner_setting("TERM", env_var),
        // Set or unset is what counts for these two; their bytes name directories as they are.
        .terminfo = runner_setting("TERMINFO", env_var_os),
        .terminfo_dirs = runner_setting("TERMINFO_DIRS", env_var_os),
        .home = home_directory(),
    };
}

// TERMINFO comes first when set. TERMINFO_DIRS then replaces the home and system directories
// instead of adding to them.
std::vector<std::filesystem::path> terminfo_search_dirs(const TerminfoEnvironment& environment) {
    constexpr std::string_view system_dir = "/usr/share/terminfo";
    std::vector<std::filesystem::path> dirs;
    if (environment.terminfo) dirs.push_back(utf8_path(*environment.terminfo));
    if (environment.terminfo_dirs) {
        for (const std::string& entry : split(*environment.terminfo_dirs, ':')) {
            // An empty entry stands for the system directory: "/a::/b" searches /a,
            // /usr/share/terminfo and /b. A variable that is set but empty therefore searches the
            // system directory alone.
            dirs.push_back(utf8_path(entry.empty() ? system_dir : std::string_view(entry)));
        }
        return dirs;
    }
    // An empty home would make ".terminfo" relative to the working directory.
    if (environment.home && !environment.home->empty()) {
        dirs.push_back(utf8_path(*environment.home) / ".terminfo");
    }
    constexpr std::array<std::string_view, 4> system_dirs{"/etc/terminfo", "/lib/terminfo", system_dir,
                                                          "/boot/system/data/terminfo"};
    for (const std::string_view dir : system_dirs) dirs.push_back(utf8_path(dir));
    return dirs;
}

// Both layouts are tried in one directory before the next, so directory order outranks layout.
std::optional<std::filesystem::path> find_terminfo_file(std::string_view term,
                                                        std::span<const std::filesystem::path> dirs) {
    if (term.empty()) return std::nullopt;
    // Descriptions sit under their first character, or that character's code point in hex.
    const Utf8Char first = decode_utf8(term);
    if (!first.valid) return std::nullopt;
    const std::filesystem::path name = utf8_path(term);
    // For "xterm" these are "x" and "78", giving x/xterm and 78/xterm.
    const std::array<std::filesystem::path, 2> subdirs{utf8_path(term.substr(0, first.length)),
                                                       utf8_path(digits(first.code, 16))};
    // The overloads taking an error code do not throw for file system errors; an unreadable
    // directory just counts as no match.
    std::error_code error;
    for (const std::filesystem::path& dir : dirs) {
        if (!std::filesystem::is_directory(dir, error)) continue;
        for (const std::filesystem::path& subdir : subdirs) {
            // Only a regular file: a device or pipe under that name could block the read forever.
            std::filesystem::path candidate = dir / subdir / name;
            if (std::filesystem::is_regular_file(candidate, error)) return candidate;
        }
    }
    return std::nullopt;
}

// The first file found decides: if it does not parse, the result is none and later directories are
// not tried.
std::optional<TerminalDescription> lookup_terminfo(const TerminfoEnvironment& environment) {
    if (!environment.term) return std::nullopt;
    const std::vector<std::filesystem::path> dirs = terminfo_search_dirs(environment);
    const auto file = find_terminfo_file(*environment.term, dirs);
    if (!file) return std::nullopt;
    return read_terminfo_file(*file);
}

TerminalDescription cygwin_description() {
    TerminalDescription description;
    description.names = {"cygwin"};
    description.numbers.emplace("colors", 8);
    description.strings.emplace("sgr0", "\x1b[0m");
    description.strings.emplace("bold", "\x1b[1m");
    // %p1 pushes the first parameter and %d prints it in decimal, so colour 1 gives ESC[31m, and
    // ESC[41m through setab. The strings stay unexpanded here, as in a parsed file.
    description.strings.emplace("setaf", "\x1b[3%p1%dm");
    description.strings.emplace("setab", "\x1b[4%p1%dm");
    return description;
}

}  // namespace runner
