/*
 * Checks the terminfo reader against the ncurses tools and against deliberately damaged files. The
 * database tests parse infocmp's text into a `Shown` and compare it with what the reader makes of
 * the same binary entry. The format tests compile small sources with tic, and the fixture then
 * alters single bytes or header fields to see that parsing fails. The lookup tests fix the order
 * of directories and files searched. Tests that need tic or infocmp are skipped where it is not
 * installed.
 */
#include "runner/console/terminfo.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "platform/environment.hpp"
#include "unit/terminfo_tools.hpp"

namespace {

using namespace runner;
using terminfo_tools::TempDir;
namespace fs = std::filesystem;

// What infocmp shows of a description, to compare ours with capability by capability.
struct Shown {
    // In the order of the description's first line, aliases and long name included; the comparison
    // depends on that order.
    std::vector<std::string> names;
    std::set<std::string, std::less<>> booleans;
    std::map<std::string, std::int32_t, std::less<>> numbers;
    std::map<std::string, std::string, std::less<>> strings;
};

// infocmp's escapes back to bytes.
std::string unescape(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        // A control character keeps its low five bits: "^[" is 0x5b & 0x1f = 0x1b. "^?" is the
        // exception, 0x7f. A lone "^" or backslash at the very end has nothing to escape and is
        // kept as it is.
        if (ch == '^' && i + 1 < text.size()) {
            const char next = text[++i];
            bytes += next == '?' ? '\x7f' : static_cast<char>(next & 0x1f);
        } else if (ch == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            switch (next) {
            case 'E': case 'e': bytes += '\x1b'; break;
            case 'n': bytes += '\n'; break;
            case 'l': bytes += '\n'; break;
            case 'r': bytes += '\r'; break;
            case 't': bytes += '\t'; break;
            case 'b': bytes += '\b'; break;
            case 'f': bytes += '\f'; break;
            case 's': bytes += ' '; break;
            case '0': case '1': case '2': case '3': {
                // Up to three octal digits, the first being `next` at position i.
                int value = 0;
                std::size_t digits = 0;
                // "\033" gives 0, 3, then 3 * 8 + 3 = 27, the escape byte. The first digit is at
                // most 3, so three digits reach at most 0377 = 255 and fit in a byte.
                for (; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++i, ++digits) {
                    value = value * 8 + (text[i] - '0');
                }
                --i;  // the loop's ++i moves past the last digit
                // A single \0 stands for the byte 0200, as a NUL cannot be stored.
                bytes += static_cast<char>(digits == 1 && value == 0 ? 0200 : value);
                break;
            }
            default: bytes += next; break;  // \\ \^ \, \:
            }
        } else {
            bytes += ch;
        }
    }
    return bytes;
}

// Orders the two-character pairs by their first character, so that "qxaa" becomes "aaqx". The sort
// is stable: pairs with the same first character keep their order, and a difference there still
// shows.
std::string sorted_pairs(std::string_view text) {
    std::vector<std::string> pairs;
    for (std::size_t i = 0; i < text.size(); i += 2) pairs.emplace_back(text.substr(i, 2));
    std::stable_sort(pairs.begin(), pairs.end(), [](const std::string& a, const std::string& b) { return a[0] < b[0]; });
    std::string joined;
    for (const std::string& pair : pairs) joined += pair;
    return joined;
}

// Asks for one capability a line (-1) under terminfo names (-I), from `dir` alone (-A). When the
// command gives no output the result is empty, which the caller catches by requiring at least one
// name.
Shown infocmp(const fs::path& dir, const std::string& name) {
    const auto output = terminfo_tools::run("infocmp -1 -I -A " + terminfo_tools::shell_quote(dir.string()) + " " +
                                            terminfo_tools::shell_quote(name));
    Shown shown;
    if (!output) return shown;
    std::istringstream lines(*output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.back() == ',') line.pop_back();
        // Capability lines are indented with a tab, so a line without one holds the names, split
        // at each "|". The last name has no bar after it: substr with npos takes all that is left.
        if (line[0] != '\t') {
            std::string_view rest = line;
            while (true) {
                const std::size_t bar = rest.find('|');
                shown.names.emplace_back(rest.substr(0, bar));
                if (bar == std::string_view::npos) break;
                rest.remove_prefix(bar + 1);
            }
            continue;
        }
        const std::string field = line.substr(1);
        // A missing character gives npos, the largest value, so the smaller of the two ends the
        // capability's name, and a boolean, which has neither, is taken whole. "=" is tested
        // before "#" below, because a string's value may itself contain "#".
        const std::size_t equals = field.find('=');
        const std::size_t hash = field.find('#');
        // ncurses keeps its obsolete termcap entries ("OTbs") and "meml"/"memu" past the standard
        // tables, which we do not name.
        const std::string capability = field.substr(0, std::min(equals, hash));
        if (capability.starts_with("OT") || capability == "meml" || capability == "memu") continue;
        if (capability.ends_with('@')) continue;  // cancelled, which reads as absent
        if (equals != std::string::npos) {
            shown.strings.emplace(field.substr(0, equals), unescape(field.substr(equals + 1)));
        } else if (hash != std::string::npos) {
            // Base 0 reads both decimal and hexadecimal, so "0x10000" and "65536" give the same
            // number.
            shown.numbers.emplace(field.substr(0, hash),
                                  static_cast<std::int32_t>(std::stoll(field.substr(hash + 1), nullptr, 0)));
        } else {
            shown.booleans.insert(field);
        }
    }
    return shown;
}

// Every description of the machine's database reads as infocmp reads it: names, every
// boolean, number and string, which also pins the order of the standard name tables.
TEST(TerminfoDatabase, EveryEntryReadsAsInfocmpShowsIt) {
    if (!terminfo_tools::have("infocmp")) GTEST_SKIP() << "infocmp is not installed";
    const auto entries = terminfo_tools::database_entries();
    if (entries.empty()) GTEST_SKIP() << "no terminfo database";
    for (const auto& [dir, name] : entries) {
        SCOPED_TRACE(name);
        // Entries are filed under the first character of their name, as in x/xterm.
        const fs::path file = dir / name.substr(0, 1) / name;
        const auto description = read_terminfo_file(file);
        ASSERT_TRUE(description.has_value());
        const Shown shown = infocmp(dir, name);
        ASSERT_FALSE(shown.names.empty());
        EXPECT_EQ(description->names, shown.names);
        EXPECT_EQ(description->booleans, shown.booleans);
        EXPECT_EQ(description->numbers, shown.numbers);
        // Strings are compared one by one, not as whole maps, because "acsc" must be sorted first
        // and a mismatch should name its capability.
        for (const auto& [capability, value] : shown.strings) {
            const std::string ours(description->string(capability).value_or("<absent>"));
            // infocmp shows "acsc" with its pairs sorted.
            EXPECT_EQ(capability == "acsc" ? sorted_pairs(ours) : ours, value) << capability;
        }
        // The loop only visits what infocmp shows; the count catches a string that we read and it
        // does not.
        EXPECT_EQ(description->strings.size(), shown.strings.size());
    }
}

TEST(TerminfoFormat, ReadsThirtyTwoBitNumbersAndSkipsTheExtendedSection) {
    if (!terminfo_tools::have("tic")) GTEST_SKIP() << "tic is not installed";
    TempDir dir;
    // A number above 32767 makes tic choose the 32-bit format; "Xcap" and "xnum" go to the
    // extended section.
    ASSERT_TRUE(terminfo_tools::compile(dir.path(),
                                        "wide|wide numbers,\n\tam, colors#0x10000, cols#80, pairs#70000,\n"
                                        "\tsetaf=\\E[3%p1%dm, sgr0=\\E[m, Xcap=\\E[x, xnum#7, XB,\n",
                                        true));
    const std::string bytes = terminfo_tools::read_file(dir.path() / "w" / "wide");
    // The magic number is stored low byte first, so these bytes are 0x021e. Checking them proves
    // that tic really wrote the 32-bit format, without which the test would not exercise it.
    ASSERT_EQ(bytes.substr(0, 2), std::string("\x1e\x02", 2));
    const auto description = parse_terminfo(bytes);
    ASSERT_TRUE(description.has_value());
    EXPECT_EQ(description->names, (std::vector<std::string>{"wide", "wide numbers"}));
    // 0x10000 is 65536, one more than 16 bits can hold, so a reader taking two bytes for each
    // number could not return it.
    EXPECT_EQ(description->number("colors"), 0x10000);
    EXPECT_EQ(description->number("pairs"), 70000);
    EXPECT_EQ(description->number("cols"), 80);
    EXPECT_TRUE(description->flag("am"));
    EXPECT_EQ(description->string("setaf"), "\x1b[3%p1%dm");
    EXPECT_EQ(description->string("sgr0"), "\x1b[m");
    // Only setaf and sgr0 count here, and only colors, cols and pairs below: the extended Xcap and
    // xnum must not leak into the standard maps.
    EXPECT_EQ(description->strings.size(), 2u);
    EXPECT_EQ(description->numbers.size(), 3u);
}

TEST(TerminfoFormat, DescriptionWithoutSetab) {
    if (!terminfo_tools::have("tic")) GTEST_SKIP() << "tic is not installed";
    TempDir dir;
    ASSERT_TRUE(terminfo_tools::compile(dir.path(), "halfcolour|eight colours without setab,\n"
                                                    "\tcolors#8, setaf=\\E[3%p1%dm, sgr0=\\E[0m,\n"));
    const auto description = read_terminfo_file(dir.path() / "h" / "halfcolour");
    ASSERT_TRUE(description.has_value());
    EXPECT_EQ(description->number("colors"), 8);
    EXPECT_TRUE(description->string("setaf").has_value());
    // A capability left out of the source reads as absent and does not make the description
    // invalid.
    EXPECT_FALSE(description->string("setab").has_value());
}

// A small valid description to break in various ways: names, one boolean, numbers, strings.
class BrokenFile : public ::testing::Test {
protected:
    void SetUp() override {
        if (!terminfo_tools::have("tic")) GTEST_SKIP() << "tic is not installed";
        ASSERT_TRUE(terminfo_tools::compile(dir_.path(), "brk|breakable,\n\tam, colors#8, cols#80,\n"
                                                         "\tsetaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, sgr0=\\E[m,\n"));
        bytes_ = terminfo_tools::read_file(dir_.path() / "b" / "brk");
        // The untouched bytes must parse, or the failures expected by the tests would prove
        // nothing about the damage they do.
        ASSERT_TRUE(parse_terminfo(bytes_).has_value());
    }

    // Reads a 16-bit header field, low byte first: 0 is the magic, 1 the size of the names, 2, 3
    // and 4 the counts of booleans, numbers and strings, 5 the size of the string table. The casts
    // keep a byte of 0x80 or more from being sign-extended.
    int field(std::size_t index) const {
        return static_cast<unsigned char>(bytes_[2 * index]) | static_cast<unsigned char>(bytes_[2 * index + 1]) << 8;
    }
    // Negative values are passed as their 16-bit pattern: 0xfffd is stored as fd ff and reads back
    // as -3.
    void set16(std::size_t at, int value) {
        bytes_[at] = static_cast<char>(value & 0xff);
        bytes_[at + 1] = static_cast<char>(value >> 8 & 0xff);
    }
    // The 12-byte header is followed by the names and one byte for each boolean, and numbers start
    // at an even offset. "brk|breakable" with its NUL is 14 bytes: with two booleans the sum is 28
    // and stays, with three it would be 29 and become 30.
    std::size_t numbers_at() const {
        const std::size_t at = 12 + static_cast<std::size_t>(field(1) + field(2));
        return at + at % 2;
    }
    // Two bytes a number holds for the 16-bit format only, so the fixture's source must keep its
    // numbers small.
    std::size_t strings_at() const { return numbers_at() + 2 * static_cast<std::size_t>(field(3)); }
    std::size_t table_at() const { return strings_at() + 2 * static_cast<std::size_t>(field(4)); }
    std::size_t standard_end() const { return table_at() + static_cast<std::size_t>(field(5)); }

    TempDir dir_;
    // Tests may damage this freely, as each one gets a fresh fixture. Within a test, restore it
    // before the next damage, since the offsets above are computed from its current header.
    std::string bytes_;
};

TEST_F(BrokenFile, EveryTruncationFails) {
    // Runs from empty input to one byte short of the complete standard sections, so cuts inside
    // the header and at section borders are covered too.
    for (std::size_t length = 0; length < standard_end(); ++length) {
        EXPECT_FALSE(parse_terminfo(std::string_view(bytes_).substr(0, length))) << length;
    }
    // Bytes after the standard sections (where the extended section would be) are not read.
    EXPECT_TRUE(parse_terminfo(bytes_.substr(0, standard_end()) + "\x05\x00 junk"));
}

TEST_F(BrokenFile, HeaderFieldsThatDoNotFitFail) {
    const std::string original = bytes_;
    // Field 0, the magic, has a test of its own.
    for (std::size_t index = 1; index < 6; ++index) {
        // One more in a count or size always runs past the end; in the names or booleans it
        // could be absorbed by the alignment byte.
        std::vector<int> values{0x7fff, 0x8000, 0xffff};
        // The previous round left only its own field altered, so this one still reads its original
        // value.
        if (index >= 3) values.push_back(field(index) + 1);
        for (const int value : values) {
            // Restored each time, so that exactly one field is wrong and a failure can be put down
            // to it.
            bytes_ = original;
            set16(2 * index, value);
            EXPECT_FALSE(parse_terminfo(bytes_)) << "field " << index << " = " << value;
        }
    }
}

TEST_F(BrokenFile, WrongMagicFails) {
    // 0x021f is one above the 32-bit format's 0x021e, and 0x1a01 is the 16-bit format's 0x011a
    // with its bytes swapped. Each pass overwrites both bytes, so nothing needs restoring.
    for (const int magic : {0x1a01, 0x0000, 0x021f, 0x0433}) {
        set16(0, magic);
        EXPECT_FALSE(parse_terminfo(bytes_)) << magic;
    }
}

TEST_F(BrokenFile, NamesMustBeTerminatedUtf8) {
    std::string bytes = bytes_;
    // The names begin at offset 12, so this is their second character; 0xff occurs nowhere in
    // valid UTF-8.
    bytes[13] = '\xff';
    EXPECT_FALSE(parse_terminfo(bytes));
    bytes = bytes_;
    bytes[12 + static_cast<std::size_t>(field(1)) - 1] = 'x';  // the terminating NUL
    EXPECT_FALSE(parse_terminfo(bytes));
}

TEST_F(BrokenFile, StringOffsetsMustStayInsideTheTable) {
    const std::size_t setaf_slot = strings_at() + 2 * 359;  // "setaf" in the standard order
    // The description must store enough string offsets to reach setaf, or the write below would
    // land in the string table instead.
    ASSERT_LT(setaf_slot, table_at());
    const std::string original = bytes_;
    // Valid offsets run from 0 to field(5) - 1, so the table's size is the first one outside. -3
    // is tried because -1 and -2 are legal, for absent and cancelled strings.
    for (const int offset : {field(5), field(5) + 100, 0x7fff, 0xfffd /* -3 */}) {
        bytes_ = original;
        set16(setaf_slot, offset);
        EXPECT_FALSE(parse_terminfo(bytes_)) << offset;
    }
    // The last string loses its terminator: it would run past the table.
    bytes_ = original;
    bytes_[standard_end() - 1] = 'x';
    EXPECT_FALSE(parse_terminfo(bytes_));
}

TEST_F(BrokenFile, IllegalNumberOrBooleanValuesFail) {
    const std::string original = bytes_;
    // This is the first number's slot. As with string offsets, -1 and -2 have a meaning and -3 has
    // none.
    set16(numbers_at(), 0xfffd);  // -3
    EXPECT_FALSE(parse_terminfo(bytes_));
    bytes_ = original;
    // Booleans follow the names directly, and "am" is the second of them, hence the + 1. A flag
    // byte of 5 is neither 0 nor 1.
    bytes_[12 + static_cast<std::size_t>(field(1)) + 1] = '\x05';  // "am"
    EXPECT_FALSE(parse_terminfo(bytes_));
}

TEST_F(BrokenFile, OversizedFileFails) {
    const fs::path file = dir_.path() / "big";
    std::string big = bytes_;
    // Padding to exactly the limit must still be accepted, since bytes after the standard sections
    // are ignored. One byte more is refused by the file reader and by the parser alike.
    big.resize(max_terminfo_file_size, '\0');
    terminfo_tools::write_file(file, big);
    EXPECT_TRUE(read_terminfo_file(file));
    big += '\0';
    terminfo_tools::write_file(file, big);
    EXPECT_FALSE(read_terminfo_file(file));
    EXPECT_FALSE(parse_terminfo(big));
}

TEST(TerminfoLookup, SearchDirectories) {
    const std::vector<fs::path> defaults{"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                         "/boot/system/data/terminfo"};
    TerminfoEnvironment environment{.term = "xterm", .terminfo = std::nullopt, .terminfo_dirs = std::nullopt,
                                    .home = "/home/u"};
    std::vector<fs::path> expected{"/home/u/.terminfo"};
    expected.insert(expected.end(), defaults.begin(), defaults.end());
    EXPECT_EQ(terminfo_search_dirs(environment), expected);

    // An absent home and an empty one both drop the home directory and leave the defaults as they
    // are.
    environment.home = std::nullopt;
    EXPECT_EQ(terminfo_search_dirs(environment), defaults);
    environment.home = "";
    EXPECT_EQ(terminfo_search_dirs(environment), defaults);

    environment.home = "/home/u";
    environment.terminfo = "/mine";
    // TERMINFO goes ahead of the home directory, which itself goes ahead of the defaults.
    expected.insert(expected.begin(), "/mine");
    EXPECT_EQ(terminfo_search_dirs(environment), expected);

    // TERMINFO_DIRS replaces the home and the system list; an empty entry is the system directory.
    environment.terminfo_dirs = ":/a::/b:";
    // The value splits at its colons into "", "/a", "", "/b" and "". Each of the three empty parts
    // becomes the system directory, repeats are kept, and TERMINFO still comes first.
    EXPECT_EQ(terminfo_search_dirs(environment),
              (std::vector<fs::path>{"/mine", "/usr/share/terminfo", "/a", "/usr/share/terminfo", "/b",
                                     "/usr/share/terminfo"}));
    environment.terminfo = std::nullopt;
    environment.terminfo_dirs = "";
    // Set but empty is not the same as unset: it splits into one empty entry and so gives the
    // system directory alone.
    EXPECT_EQ(terminfo_search_dirs(environment), std::vector<fs::path>{"/usr/share/terminfo"});
}

TEST(TerminfoLookup, FindsFirstCharacterThenHexadecimalDirectoryInEachDirectoryInTurn) {
    TempDir root;
    const fs::path one = root.path() / "one";
    const fs::path two = root.path() / "two";
    const fs::path missing = root.path() / "missing";
    // 0x78 is "x", so this is the hexadecimal place for "xt". It must win over the letter place in
    // `two`, because both layouts are tried in one directory before the next.
    terminfo_tools::write_file(one / "78" / "xt", "one hex");
    terminfo_tools::write_file(two / "x" / "xt", "two letter");
    terminfo_tools::write_file(one / "y" / "yt", "one letter");
    terminfo_tools::write_file(one / "79" / "yt", "one hex");
    // The name starts with U+00E9, stored in UTF-8 as c3 a9. The directory is named after the code
    // point, e9, not after the first byte.
    terminfo_tools::write_file(two / "c3" / runner::utf8_path("\xc3\xa9t"), "wrong: hex of the first byte");
    terminfo_tools::write_file(two / "e9" / runner::utf8_path("\xc3\xa9t"), "two hex of the code point");
    fs::create_directories(one / "z" / "zt");  // a directory, not a file
    terminfo_tools::write_file(two / "z" / "zt", "two letter");
    // The directory that does not exist comes first, so every successful lookup below also shows
    // that it is passed over.
    const std::vector<fs::path> dirs{missing, one, two};

    EXPECT_EQ(find_terminfo_file("xt", dirs), one / "78" / "xt");
    EXPECT_EQ(find_terminfo_file("yt", dirs), one / "y" / "yt");
    EXPECT_EQ(find_terminfo_file("\xc3\xa9t", dirs), two / "e9" / runner::utf8_path("\xc3\xa9t"));
    EXPECT_EQ(find_terminfo_file("zt", dirs), two / "z" / "zt");
    // An empty name has no first character to choose a directory by, so nothing is found.
    EXPECT_EQ(find_terminfo_file("", dirs), std::nullopt);
    EXPECT_EQ(find_terminfo_file("nothing", dirs), std::nullopt);
}

TEST(TerminfoLookup, TheFirstFileFoundDecidesEvenWhenMalformed) {
    if (!terminfo_tools::have("tic")) GTEST_SKIP() << "tic is not installed";
    TempDir good;
    TempDir broken;
    ASSERT_TRUE(terminfo_tools::compile(good.path(), "mine|test,\n\tcolors#8,\n"));
    terminfo_tools::write_file(broken.path() / "m" / "mine", "not a description");

    // The good directory is searched first here, so the malformed file behind it does no harm.
    TerminfoEnvironment environment{.term = "mine", .terminfo = good.path().string(),
                                    .terminfo_dirs = broken.path().string(), .home = std::nullopt};
    const auto found = lookup_terminfo(environment);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->names, (std::vector<std::string>{"mine", "test"}));

    // With the two swapped, the malformed file is found first and the lookup ends there, without
    // falling back to the good one.
    environment.terminfo = broken.path().string();
    environment.terminfo_dirs = good.path().string();
    EXPECT_FALSE(lookup_terminfo(environment));
    environment.term = std::nullopt;
    EXPECT_FALSE(lookup_terminfo(environment));
}

TEST(TerminfoLookup, EmptyTerminfoDirsLeavesTheHomeOut) {
    if (!terminfo_tools::have("tic")) GTEST_SKIP() << "tic is not installed";
    TempDir home;
    ASSERT_TRUE(terminfo_tools::compile(home.path() / ".terminfo", "homeonly|test,\n\tcolors#8,\n"));
    TerminfoEnvironment environment{.term = "homeonly", .terminfo = std::nullopt, .terminfo_dirs = std::nullopt,
                                    .home = home.path().string()};
    // Shows that the entry can be found through the home directory, so the failure below comes
    // from the changed variable alone.
    EXPECT_TRUE(lookup_terminfo(environment));
    environment.terminfo_dirs = "";
    EXPECT_FALSE(lookup_terminfo(environment));
}

TEST(TerminfoBuiltIn, CygwinDescription) {
    // Names, numbers and strings are compared whole, so adding a capability to the built-in
    // description needs a change here too. In setaf and setab, %p1%d prints the colour number:
    // setaf with 4 gives ESC[34m.
    const TerminalDescription cygwin = cygwin_description();
    EXPECT_EQ(cygwin.names, std::vector<std::string>{"cygwin"});
    EXPECT_TRUE(cygwin.booleans.empty());
    EXPECT_EQ(cygwin.numbers, (std::map<std::string, std::int32_t, std::less<>>{{"colors", 8}}));
    EXPECT_EQ(cygwin.strings, (std::map<std::string, std::string, std::less<>>{{"sgr0", "\x1b[0m"},
                                                                               {"bold", "\x1b[1m"},
                                                                               {"setaf", "\x1b[3%p1%dm"},
                                                                               {"setab", "\x1b[4%p1%dm"}}));
}

}  // namespace
