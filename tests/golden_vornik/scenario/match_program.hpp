// Small programs that match text without backtracking: a scenario's own patterns are compiled
// to a nondeterministic automaton, which is run over a line with every live state at once. A run costs the line's length times the program's size at most,
// whatever the text; nothing recurses per character.
//
// Own patterns are a subset of ECMAScript regular expressions: literal characters, `.`,
// classes (`[a-z_]`, `[^ ]`, with `\d` `\w` `\s` inside), `\d \D \w \W \s \S`, escaped
// punctuation, `\t \n \r \xHH`, groups `( )` and `(?: )`, `|`, and `* + ? {n} {n,} {n,m}`
// (a lazy `?` after one is taken as written: a placeholder stands for every text the pattern
// matches). Anchors, word boundaries, look-arounds and back references are refused: a
// placeholder stands within a line, for text, not for a position.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace golden {

// A set of byte values.
struct ByteSet {
    std::array<std::uint64_t, 4> bits{};
    void add(unsigned char c) { bits[c >> 6] |= std::uint64_t{1} << (c & 63); }
    void add_range(unsigned char from, unsigned char to) {
        for (unsigned c = from; c <= to; ++c) add(static_cast<unsigned char>(c));
    }
    bool has(unsigned char c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
};

struct Instruction {
    enum Op : std::uint8_t {
        bytes,       // takes one byte of `set`, then on
        split,       // on to `to` and to `other`
        jump,        // on to `to`
        done,        // a match ends here
    };
    Instruction(Op op_ = done, std::uint32_t to_ = 0, std::uint32_t other_ = 0)
        : op(op_), to(to_), other(other_) {}
    Op op;
    // The one byte a `bytes` instruction takes, or -1 when it takes any of its program's
    // `sets[set]`; a run of single bytes is compared directly when one way of matching is under way.
    std::int16_t single = -1;
    std::uint32_t to;
    std::uint32_t other;
    std::uint32_t set = 0;
};

// A program; each instruction but a jump or a split goes on to the next.
struct MatchProgram {
    std::vector<Instruction> code;
    std::vector<ByteSet> sets;
    // Set by compile_pattern when the program takes bytes one after another and nothing else
    // (`[0-9]{2}:[0-9]{2}`): how many. Such a match is checked in place, byte by byte.
    std::optional<std::size_t> straight;

    bool takes(const Instruction& instruction, unsigned char c) const {
        return instruction.single >= 0 ? c == instruction.single : sets[instruction.set].has(c);
    }

    void add_bytes(const ByteSet& set);
    void add_byte(unsigned char c, bool ignore_case = false);
    void add_literal(std::string_view text, bool ignore_case = false);
    // Any one character but a line feed, or one not in `except` (ASCII only): a character of
    // several bytes is taken whole.
    void add_any_char(const ByteSet& except);
    std::size_t size() const { return code.size(); }
};

// Raised by a match whose `stop` check said to give up (a test's time limit, an interruption).
struct MatchStopped {};

// Called now and then during a long match; true means give up (MatchStopped is thrown).
using StopCheck = std::function<bool()>;

// Whether a name character stands before `at` (a path there would be part of a longer name).
bool name_char_before(std::string_view line, std::size_t at);

// Runs programs over lines, reusing its state lists between runs. What it learns of a program
// (bytes that keep its live states as they are) it keeps by the program's address, so the
// programs it runs must outlive it, as a check's placeholders do.
class ProgramRunner {
public:
    explicit ProgramRunner(const StopCheck* stop = nullptr) : stop_(stop) {}

    // The earliest end of a match that starts at `from` (anchored) or anywhere from `from` on;
    // with `to_end`, only a match that ends at the end of the line counts. npos when none. An
    // anchored run may begin at `start_pc`, past instructions already matched by the caller.
    std::size_t earliest_end(const MatchProgram& program, std::string_view line, std::size_t from, bool anchored,
                             bool to_end, std::uint32_t start_pc = 0);
    // The end of the longest match that starts at `from` and is at most `longest` bytes long;
    // npos when none.
    std::size_t longest_end(const MatchProgram& program, std::string_view line, std::size_t from,
                            std::size_t longest);
    // The same, and `went_on` says whether a match could still go on past `longest` bytes.
    std::size_t longest_end(const MatchProgram& program, std::string_view line, std::size_t from,
                            std::size_t longest, bool& went_on);

    // Which ends `ends_from` gives: all of them, the earliest, or the end of the line alone.
    enum class Ends { all, earliest, at_end };
    // Into `ends`, ascending, the end of every match (or the one `which` asks for) that starts at
    // one of `starts` (ascending), or, with `every_from` other than npos, at any place from there on.
    void ends_from(const MatchProgram& program, std::string_view line, std::span<const std::size_t> starts,
                   std::size_t every_from, std::vector<std::size_t>& ends, Ends which = Ends::all);

    // Every byte a match of `program` can begin with (perhaps a few more, never fewer).
    static ByteSet first_bytes(const MatchProgram& program);

    // Counts `work` done outside a run (lines looked at); now and then asks the stop check.
    void poll(std::size_t work) { tick(work); }

private:
    struct List {
        std::vector<std::uint32_t> dense;
        std::vector<std::uint32_t> sparse;
        bool done = false;
        bool has(std::uint32_t pc) const { return sparse[pc] < dense.size() && dense[sparse[pc]] == pc; }
    };
    void reset(List& list, std::size_t size);
    void add(List& list, const MatchProgram& program, std::uint32_t pc);
    void step(const MatchProgram& program, std::string_view line, std::size_t at);
    void tick(std::size_t work);
    // With one way of matching under way at `pc`, takes the literal bytes that follow as far as
    // they agree with the line; false when they stop agreeing before the run of literals ends.
    bool run_literals(const MatchProgram& program, std::string_view line, std::size_t& at);

    const StopCheck* stop_;
    List current_;
    List next_;
    std::vector<std::uint32_t> stack_;
    // A set of live states that some bytes lead back to itself, learned for one program (and
    // whether every place starts a match).
    struct Learned {
        const MatchProgram* program;
        bool every;
        std::vector<std::uint32_t> loop;
        ByteSet stays;
    };
    Learned& learned_for(const MatchProgram& program, bool every);
    std::vector<Learned> learned_;
    std::vector<std::size_t> longest_ends_;
    bool live_at_end_ = false;  // whether the last `ends_from` had a match under way at the line's end
    std::vector<std::uint32_t> previous_;
    bool previous_done_ = false;
    std::size_t work_ = 0;
};

// Compiles `pattern` (the subset above), or says why it cannot be one.
std::variant<MatchProgram, std::string> compile_pattern(std::string_view pattern);

// Whether `program` matches the empty text.
bool matches_empty(const MatchProgram& program);

// The first place from `from` on where `needle` (not empty) stands in `text`, in linear time;
// npos when none.
std::size_t find_linear(std::string_view text, std::string_view needle, std::size_t from);

}  // namespace golden
