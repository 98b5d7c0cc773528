/*
 * Compiles a small pattern language into a program of byte instructions and runs such programs
 * over a line without backtracking. `PatternParser` reads the text into a tree of nodes, `Emitter`
 * writes the tree out as splits, jumps and byte tests, and `compile_pattern` joins the two and
 * appends the final instruction. `ProgramRunner` keeps the set of states that are live at one
 * place of the line and moves the whole set on by a byte at a time, so a line costs at most about
 * its length times the program's size. Its lists are scratch memory shared by its searches, so
 * each search resets them first and one runner serves one search at a time. A substring search
 * with a linear worst case stands beside them.
 */
#include "scenario/match_program.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <utility>

namespace golden {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// How many instructions a pattern may grow to once its counted repetitions are written out.
constexpr std::size_t largest_pattern = 20000;
// How deep groups may nest in a pattern.
constexpr int deepest_group = 64;

// Bytes from 0x80 up count as name characters, so each byte of a character beyond ASCII does,
// whichever one the caller looks at.
bool is_name_char(unsigned char c) {
    if (c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return std::string_view{"_-.~*?!@+%$#"}.find(static_cast<char>(c)) != std::string_view::npos;
}

// Takes the lower-case letter; any other gives an empty set. The upper-case shorthands use the
// same set inside an `any_but` node.
ByteSet class_set(char shorthand) {
    ByteSet set;
    switch (shorthand) {
        case 'd': set.add_range('0', '9'); break;
        case 'w':
            set.add_range('0', '9');
            set.add_range('a', 'z');
            set.add_range('A', 'Z');
            set.add('_');
            break;
        case 's':
            for (const char c : std::string_view{" \t\n\r\f\v"}) set.add(static_cast<unsigned char>(c));
            break;
        default: break;
    }
    return set;
}

// Stops at 0x7F because characters beyond ASCII are taken as whole sequences by `add_any_char`,
// not as single bytes of this set.
ByteSet complement_ascii(const ByteSet& set) {
    ByteSet out;
    for (unsigned c = 0; c < 0x80; ++c) {
        if (!set.has(static_cast<unsigned char>(c))) out.add(static_cast<unsigned char>(c));
    }
    return out;
}

// A pattern read into a tree; kept small by the bounds above.
struct Node {
    enum Kind { set, any_but, sequence, alternatives, repeat, empty };
    explicit Node(Kind kind_ = empty) : kind(kind_) {}
    Kind kind;
    // For `any_but` these are the bytes that must not match.
    ByteSet bytes;                     // set, any_but
    // Indices into the parser's node list, not pointers: the list reallocates as it grows.
    std::vector<std::size_t> children; // sequence, alternatives, repeat (one)
    std::size_t min = 0;
    std::optional<std::size_t> max;    // repeat; none: unbounded
};

// A recursive descent parser, from the loosest binding to the tightest: `alternatives`,
// `sequence`, `quantified`, `atom`. Each returns the index of the node it made. After a failure
// the returned index may be a mere filler 0, so nothing may be read from the tree until `parse`
// has found `error_` empty.
class PatternParser {
public:
    explicit PatternParser(std::string_view text) : text_(text) {}

    std::variant<std::size_t, std::string> parse() {
        const std::size_t root = alternatives(0);
        if (!error_.empty()) return error_;
        // The top level stops early at nothing but a `)`: `sequence` stops at `|` or `)`, and
        // `alternatives` consumes each `|`.
        if (at_ < text_.size()) return std::string{"an unmatched `)`"};
        return root;
    }
    const std::vector<Node>& nodes() const { return nodes_; }

private:
    std::size_t add(Node node) {
        nodes_.push_back(std::move(node));
        return nodes_.size() - 1;
    }
    // Keeps the first reason and moves to the end of the text, so `more()` turns false and the
    // loops of the callers run out. Later failures caused by that jump do not overwrite the real
    // reason.
    void fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
        at_ = text_.size();
    }
    bool more() const { return at_ < text_.size(); }

    // A branch may be empty: "a|" gives two children, the second a sequence without children that
    // matches empty text.
    std::size_t alternatives(int depth) {
        Node node{Node::alternatives};
        node.children.push_back(sequence(depth));
        while (more() && text_[at_] == '|') {
            ++at_;
            node.children.push_back(sequence(depth));
        }
        // One branch needs no choice, so its sequence is returned without a node around it.
        if (node.children.size() == 1) return node.children.front();
        return add(std::move(node));
    }

    std::size_t sequence(int depth) {
        Node node{Node::sequence};
        while (more() && text_[at_] != '|' && text_[at_] != ')') {
            std::size_t atom_node = atom(depth);
            // After a failure `atom_node` may be the filler 0 and must not be given a quantifier.
            if (!error_.empty()) break;
            node.children.push_back(quantified(atom_node));
        }
        return add(std::move(node));
    }

    // Returns nothing both when no digit stands here, with `at_` unmoved, and when the count is
    // too large, with `error_` set.
    std::optional<std::size_t> number() {
        std::size_t value = 0;
        const std::size_t start = at_;
        while (more() && text_[at_] >= '0' && text_[at_] <= '9') {
            value = value * 10 + static_cast<std::size_t>(text_[at_] - '0');
            // Checked after each digit, so `value` cannot grow past 200009 and the multiplication
            // cannot overflow, however many digits follow.
            if (value > largest_pattern) {
                fail("a count above " + std::to_string(largest_pattern));
                return std::nullopt;
            }
            ++at_;
        }
        if (at_ == start) return std::nullopt;
        return value;
    }

    // Wraps `inner` in one repeat node for each quantifier that follows it, so "a{2}{3}" becomes a
    // repeat within a repeat and stands for six of them. Without a quantifier `inner` comes back
    // as it was.
    std::size_t quantified(std::size_t inner) {
        while (more()) {
            const char c = text_[at_];
            Node node{Node::repeat};
            node.children.push_back(inner);
            if (c == '*' || c == '+' || c == '?') {
                ++at_;
                node.min = c == '+' ? 1 : 0;
                // For `*` and `+` the maximum stays unset, which means unbounded.
                if (c == '?') node.max = 1;
            } else if (c == '{') {
                const std::size_t start = at_++;
                const auto low = number();
                if (!low) {
                    // A brace that opens no count is a literal, as ECMAScript has it.
                    at_ = start;
                    return inner;
                }
                node.min = *low;
                // "{3}" leaves both bounds at 3. A comma replaces the maximum: "{2,5}" sets it to
                // 5, and "{2,}" finds no digits and leaves it unbounded.
                node.max = low;
                if (more() && text_[at_] == ',') {
                    ++at_;
                    node.max = number();
                }
                // A maximum that is too large also lands here, since `fail` moved to the end; the
                // first reason, about the count, is the one kept.
                if (!more() || text_[at_] != '}') {
                    fail("an unclosed count `{`");
                    return inner;
                }
                ++at_;
                if (node.max && *node.max < node.min) {
                    fail("a count whose maximum is below its minimum");
                    return inner;
                }
            } else {
                return inner;
            }
            // A lazy repetition stands for the same texts.
            if (more() && text_[at_] == '?') ++at_;
            inner = add(std::move(node));
        }
        return inner;
    }

    std::size_t literal(unsigned char c) {
        Node node{Node::set};
        node.bytes.add(c);
        return add(std::move(node));
    }

    // Called with `at_` just past the letter `c`; only `\x` reads further. "\x41" gives 4 * 16 + 1
    // = 65, the byte `A`. Nothing is returned for an escape it does not know, and the caller words
    // the failure.
    std::optional<unsigned char> escaped_byte(char c) {
        switch (c) {
            case 't': return '\t';
            case 'n': return '\n';
            case 'r': return '\r';
            case 'f': return '\f';
            case 'v': return '\v';
            case 'x': {
                if (at_ + 2 > text_.size()) break;
                unsigned value = 0;
                for (int i = 0; i < 2; ++i) {
                    const char h = text_[at_ + static_cast<std::size_t>(i)];
                    value *= 16;
                    if (h >= '0' && h <= '9') value += static_cast<unsigned>(h - '0');
                    else if (h >= 'a' && h <= 'f') value += static_cast<unsigned>(h - 'a' + 10);
                    else if (h >= 'A' && h <= 'F') value += static_cast<unsigned>(h - 'A' + 10);
                    else return std::nullopt;
                }
                at_ += 2;
                return static_cast<unsigned char>(value);
            }
            default:
                // ASCII punctuation and other signs stand for themselves, as in "\."; a letter or
                // digit without a meaning here is refused, so "\q" is an error and not a plain
                // `q`.
                if (static_cast<unsigned char>(c) < 0x80 && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                                                              (c >= 'A' && c <= 'Z'))) {
                    return static_cast<unsigned char>(c);
                }
        }
        return std::nullopt;
    }

    std::size_t escape() {
        if (!more()) {
            fail("a `\\` at the end");
            return 0;
        }
        const char c = text_[at_++];
        if (c == 'd' || c == 'w' || c == 's') {
            Node node{Node::set};
            node.bytes = class_set(c);
            return add(std::move(node));
        }
        if (c == 'D' || c == 'W' || c == 'S') {
            Node node{Node::any_but};
            // Moves the letter to lower case, `D` to `d`, to get the set that must not match. As
            // `any_but`, `\D` takes one whole character, which may be several bytes long.
            node.bytes = class_set(static_cast<char>(c - 'A' + 'a'));
            return add(std::move(node));
        }
        if (c == 'b' || c == 'B') {
            fail("a word boundary `\\" + std::string(1, c) + "`, which matches no text");
            return 0;
        }
        if (const auto byte = escaped_byte(c)) return literal(*byte);
        fail("the escape `\\" + std::string(1, c) + "`, which is not supported");
        return 0;
    }

    // Entered with `at_` just past the `[`. Collects the members into one set; a leading `^`
    // changes the node's kind, not the set.
    std::size_t bracket() {
        Node node{Node::set};
        if (more() && text_[at_] == '^') {
            node.kind = Node::any_but;
            ++at_;
        }
        bool first = true;
        // A `]` in first place is a member, so "[]a]" holds `]` and `a`.
        while (more() && (text_[at_] != ']' || first)) {
            first = false;
            unsigned char low = 0;
            char c = text_[at_++];
            if (c == '\\') {
                if (!more()) break;
                const char e = text_[at_++];
                if (e == 'd' || e == 'w' || e == 's') {
                    const ByteSet shorthand = class_set(e);
                    // A shorthand adds its whole set and goes straight to the next member, so it
                    // cannot begin a range: in "[\d-x]" the `-` is a member of its own.
                    for (std::size_t i = 0; i < 4; ++i) node.bytes.bits[i] |= shorthand.bits[i];
                    continue;
                }
                const auto byte = escaped_byte(e);
                if (!byte) {
                    fail("the escape `\\" + std::string(1, e) + "` in a class, which is not supported");
                    return 0;
                }
                low = *byte;
            } else {
                low = static_cast<unsigned char>(c);
            }
            unsigned char high = low;
            // A `-` makes a range only when something other than the closing `]` follows it;
            // "[a-]" holds `a` and `-`.
            if (at_ + 1 < text_.size() && text_[at_] == '-' && text_[at_ + 1] != ']') {
                ++at_;
                char h = text_[at_++];
                if (h == '\\') {
                    const auto byte = more() ? escaped_byte(text_[at_++]) : std::nullopt;
                    if (!byte) {
                        fail("a range that ends in an escape which is not supported");
                        return 0;
                    }
                    h = static_cast<char>(*byte);
                }
                high = static_cast<unsigned char>(h);
                if (high < low) {
                    fail("a range out of order in a class");
                    return 0;
                }
            }
            // Checking the upper end is enough, as `low` is not above it. A class tests single
            // bytes, and a character beyond ASCII has more than one.
            if (high >= 0x80) {
                fail("a character beyond ASCII in a class");
                return 0;
            }
            node.bytes.add_range(low, high);
        }
        // Reached at the end of the text when no `]` was found, and also when a backslash was the
        // last character.
        if (!more()) {
            fail("an unclosed class `[`");
            return 0;
        }
        ++at_;
        return add(std::move(node));
    }

    // `sequence` calls this only while text is left, so the first read needs no check.
    std::size_t atom(int depth) {
        const char c = text_[at_++];
        switch (c) {
            case '(': {
                // `depth` counts the groups already open, so 64 levels pass and the 65th is
                // refused. This bounds the recursion from group to group.
                if (depth >= deepest_group) {
                    fail("groups nested deeper than " + std::to_string(deepest_group));
                    return 0;
                }
                // "(?:" is the one accepted form. Groups capture nothing, so it means the same as
                // a plain `(`.
                if (more() && text_[at_] == '?') {
                    if (at_ + 1 < text_.size() && text_[at_ + 1] == ':') {
                        at_ += 2;
                    } else {
                        fail("a look-around or named group `(?`, which is not supported");
                        return 0;
                    }
                }
                const std::size_t inner = alternatives(depth + 1);
                if (!more() || text_[at_] != ')') {
                    fail("an unclosed group `(`");
                    return 0;
                }
                ++at_;
                // The group leaves no node of its own; a quantifier after the `)` applies to the
                // index returned here.
                return inner;
            }
            case '[': return bracket();
            case '.': {
                // A dot is any character but a newline, and a character of several bytes counts as
                // one.
                Node node{Node::any_but};
                node.bytes.add('\n');
                return add(std::move(node));
            }
            case '\\': return escape();
            case '^':
            case '$': fail("the anchor `" + std::string(1, c) + "`: a placeholder stands within a line"); return 0;
            case '*':
            case '+':
            case '?': fail("a `" + std::string(1, c) + "` that repeats nothing"); return 0;
            // Also reached by a `{` that opens no count, which `quantified` left unread, and by a
            // `]` or `}` on its own.
            default: return literal(static_cast<unsigned char>(c));
        }
    }

    // A view: the pattern's text must outlive the parser.
    std::string_view text_;
    std::size_t at_ = 0;
    std::vector<Node> nodes_;
    std::string error_;
};

// Writes the tree as a program; counted repetitions are written out, within `largest_pattern`.
class Emitter {
public:
    explicit Emitter(const std::vector<Node>& nodes) : nodes_(nodes) {}

    // Appends the code of one node so that execution falls through to whatever is written next.
    // Returns false once the program is too large, leaving `out` partly written. The size is
    // checked on entry to each node, so "(a{1000}){1000}" stops soon after 20000 instructions
    // instead of writing a million.
    bool emit(std::size_t index, MatchProgram& out) {
        if (out.size() > largest_pattern) return false;
        const Node& node = nodes_[index];
        switch (node.kind) {
            case Node::empty: return true;
            case Node::set: out.add_bytes(node.bytes); return true;
            case Node::any_but: out.add_any_char(node.bytes); return true;
            case Node::sequence:
                for (const std::size_t child : node.children) {
                    if (!emit(child, out)) return false;
                }
                return true;
            // "a|b" becomes: 0 split 1 or 3, 1 `a`, 2 jump 4, 3 `b`, and 4 is whatever comes next.
            case Node::alternatives: {
                // split a, rest; a; jump end; ... the last one falls through.
                std::vector<std::size_t> jumps;
                for (std::size_t i = 0; i < node.children.size(); ++i) {
                    const bool last = i + 1 == node.children.size();
                    std::size_t split_at = 0;
                    if (!last) {
                        // Kept as an index, not a reference, because writing the branch may
                        // reallocate the code.
                        split_at = out.size();
                        out.code.push_back({Instruction::split, static_cast<std::uint32_t>(out.size() + 1)});
                    }
                    if (!emit(node.children[i], out)) return false;
                    if (!last) {
                        jumps.push_back(out.size());
                        out.code.push_back({Instruction::jump});
                        // The second way can be set only now that the branch and its jump are
                        // written and the next branch's place is known.
                        out.code[split_at].other = static_cast<std::uint32_t>(out.size());
                    }
                }
                for (const std::size_t jump : jumps) out.code[jump].to = static_cast<std::uint32_t>(out.size());
                return true;
            }
            case Node::repeat: {
                const std::size_t child = node.children.front();
                // The required copies come first, with no way around them. "a{2,4}" becomes: 0
                // `a`, 1 `a`, 2 split 3 or 6, 3 `a`, 4 split 5 or 6, 5 `a`.
                for (std::size_t i = 0; i < node.min; ++i) {
                    if (!emit(child, out)) return false;
                }
                if (!node.max) {
                    // loop: split body, end; body; jump loop
                    const std::size_t loop = out.size();
                    // "a+" becomes: 0 `a`, 1 split 2 or 4, 2 `a`, 3 jump 1. The way out at 4 is
                    // filled in after the body is written.
                    out.code.push_back({Instruction::split, static_cast<std::uint32_t>(loop + 1)});
                    if (!emit(child, out)) return false;
                    out.code.push_back({Instruction::jump, static_cast<std::uint32_t>(loop)});
                    out.code[loop].other = static_cast<std::uint32_t>(out.size());
                    return true;
                }
                std::vector<std::size_t> splits;
                for (std::size_t i = node.min; i < *node.max; ++i) {
                    splits.push_back(out.size());
                    out.code.push_back({Instruction::split, static_cast<std::uint32_t>(out.size() + 1)});
                    if (!emit(child, out)) return false;
                }
                // Each optional copy is skipped together with all that follow it, so the splits
                // share one way out.
                for (const std::size_t split : splits) out.code[split].other = static_cast<std::uint32_t>(out.size());
                return true;
            }
        }
        return true;
    }

private:
    // A reference into the parser, which must stay alive and unchanged while the emitter works.
    const std::vector<Node>& nodes_;
};

}  // namespace

// Appends exactly one instruction, which the fixed offsets in `add_any_char` rely on. A set of one
// byte is stored in `single`, where the runner can compare it directly: `A` is bit 1 of word 1,
// and 1 * 64 + 1 = 65. Any other set, an empty one included, goes to `sets` and is named by its
// index.
void MatchProgram::add_bytes(const ByteSet& set) {
    Instruction instruction{Instruction::bytes};
    int count = 0;
    for (const std::uint64_t word : set.bits) count += std::popcount(word);
    if (count == 1) {
        for (std::size_t i = 0; i < 4; ++i) {
            if (set.bits[i] != 0) instruction.single = static_cast<std::int16_t>(i * 64 + std::countr_zero(set.bits[i]));
        }
    } else {
        instruction.set = static_cast<std::uint32_t>(sets.size());
        sets.push_back(set);
    }
    code.push_back(instruction);
}

// Case is ignored for ASCII letters alone. Such a letter becomes a set of its two forms; any other
// byte stays a single comparison.
void MatchProgram::add_byte(unsigned char c, bool ignore_case) {
    const bool cased = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!ignore_case || !cased) {
        Instruction instruction{Instruction::bytes};
        instruction.single = c;
        code.push_back(instruction);
        return;
    }
    ByteSet set;
    set.add(c);
    if (ignore_case && c >= 'a' && c <= 'z') set.add(static_cast<unsigned char>(c - 'a' + 'A'));
    if (ignore_case && c >= 'A' && c <= 'Z') set.add(static_cast<unsigned char>(c - 'A' + 'a'));
    add_bytes(set);
}

void MatchProgram::add_literal(std::string_view text, bool ignore_case) {
    for (const char c : text) add_byte(static_cast<unsigned char>(c), ignore_case);
}

// Takes one character in UTF-8 form: an ASCII byte outside `except`, or a lead byte and as many
// tail bytes as it announces. Bytes from 0x80 up in `except` have no effect, since
// `complement_ascii` does not look at them.
void MatchProgram::add_any_char(const ByteSet& except) {
    // split ascii, multi; ascii: [set]; jump end; multi: one of the lead bytes and its tail.
    ByteSet lead2;
    lead2.add_range(0xC0, 0xDF);
    ByteSet lead3;
    lead3.add_range(0xE0, 0xEF);
    ByteSet lead4;
    lead4.add_range(0xF0, 0xF7);
    ByteSet tail;
    tail.add_range(0x80, 0xBF);
    const auto here = [this] { return static_cast<std::uint32_t>(code.size()); };
    const std::uint32_t start = here();
    // 0 split 1, 3 | 1 ascii | 2 jump end | 3 split 4, 7 | 4 lead2 | 5 tail | 6 jump end
    // 7 split 8, 12 | 8 lead3 | 9 tail | 10 tail | 11 jump end | 12 lead4 | 13..15 tail
    code.push_back({Instruction::split, start + 1, start + 3});
    add_bytes(complement_ascii(except));
    code.push_back({Instruction::jump, start + 16});
    code.push_back({Instruction::split, start + 4, start + 7});
    add_bytes(lead2);
    add_bytes(tail);
    code.push_back({Instruction::jump, start + 16});
    code.push_back({Instruction::split, start + 8, start + 12});
    add_bytes(lead3);
    add_bytes(tail);
    add_bytes(tail);
    code.push_back({Instruction::jump, start + 16});
    // The four-byte form is written last and falls through to the end, so it needs no jump.
    add_bytes(lead4);
    add_bytes(tail);
    add_bytes(tail);
    add_bytes(tail);
}

// False at the start of the line. `at` may equal the line's length but must not exceed it.
bool name_char_before(std::string_view line, std::size_t at) {
    return at > 0 && is_name_char(static_cast<unsigned char>(line[at - 1]));
}

// `sparse` is not cleared, which keeps a reset cheap; an entry in it has meaning only while
// `dense` holds that state at the place it names. It grows to fit the program because `add` writes
// to it by state number.
void ProgramRunner::reset(List& list, std::size_t size) {
    list.dense.clear();
    if (list.sparse.size() < size) list.sparse.resize(size);
    list.done = false;
}

// Puts `pc` in the list with every state that splits and jumps lead to without taking a byte, and
// sets `done` when the end of the program is among them.
void ProgramRunner::add(List& list, const MatchProgram& program, std::uint32_t pc) {
    // Most steps go on to a byte to take: no walk needed.
    if (pc < program.code.size() && program.code[pc].op == Instruction::bytes) {
        if (!list.has(pc)) {
            list.sparse[pc] = static_cast<std::uint32_t>(list.dense.size());
            list.dense.push_back(pc);
        }
        return;
    }
    stack_.clear();
    stack_.push_back(pc);
    while (!stack_.empty()) {
        const std::uint32_t next = stack_.back();
        stack_.pop_back();
        // A place past the last instruction counts as the end, as in a program that has no final
        // `done`.
        if (next >= program.code.size()) {
            list.done = true;
            continue;
        }
        // Each state is entered once. This bounds the list by the program's size and ends the walk
        // for loops that take no byte, such as "(a*)*".
        if (list.has(next)) continue;
        list.sparse[next] = static_cast<std::uint32_t>(list.dense.size());
        list.dense.push_back(next);
        const Instruction& instruction = program.code[next];
        switch (instruction.op) {
            case Instruction::split:
                stack_.push_back(instruction.other);
                stack_.push_back(instruction.to);
                break;
            case Instruction::jump: stack_.push_back(instruction.to); break;
            case Instruction::done: list.done = true; break;
            case Instruction::bytes: break;
        }
    }
}

// Moves each live state over the byte at `at`, which must lie within the line. Afterwards
// `current_` describes the place at + 1, including whether a match ends there. Splits and jumps in
// the list are passed over: `add` has already followed them.
void ProgramRunner::step(const MatchProgram& program, std::string_view line, std::size_t at) {
    reset(next_, program.size());
    const auto c = static_cast<unsigned char>(line[at]);
    for (const std::uint32_t pc : current_.dense) {
        const Instruction& instruction = program.code[pc];
        if (instruction.op == Instruction::bytes && program.takes(instruction, c)) add(next_, program, pc + 1);
    }
    // The extra 1 makes a step over an empty list count as work too.
    tick(current_.dense.size() + 1);
    std::swap(current_, next_);
}

// Asks the stop function about once in 65536 units of work, so that the call costs little on each
// byte. The throw may leave the lists half-built; a later search resets them before use.
void ProgramRunner::tick(std::size_t work) {
    work_ += work;
    if (work_ < (1u << 16)) return;
    work_ = 0;
    if (stop_ && *stop_ && (*stop_)()) throw MatchStopped{};
}

// Follows a single live state through bytes that are compared one by one, without building a list
// for each. On success `at` and `current_` both stand after the run. On a mismatch, or at the
// line's end, the list is left stale, and the caller must give up, as `earliest_end` does.
bool ProgramRunner::run_literals(const MatchProgram& program, std::string_view line, std::size_t& at) {
    std::uint32_t pc = current_.dense.front();
    const std::size_t start = at;
    while (pc < program.size() && program.code[pc].op == Instruction::bytes && program.code[pc].single >= 0) {
        if (at == line.size() || static_cast<unsigned char>(line[at]) != program.code[pc].single) {
            tick(at - start);
            return false;
        }
        ++pc;
        ++at;
    }
    tick(at - start);
    reset(current_, program.size());
    add(current_, program, pc);
    return true;
}

// Returns the first place where a match ends, or npos. When `anchored`, a match must begin at
// `from`; otherwise it may begin at any later place as well. With `to_end` an end counts only at
// the end of the line. `start_pc` applies to the first place; later ones begin at instruction 0.
std::size_t ProgramRunner::earliest_end(const MatchProgram& program, std::string_view line, std::size_t from,
                                        bool anchored, bool to_end, std::uint32_t start_pc) {
    reset(current_, program.size());
    add(current_, program, start_pc);
    std::optional<ByteSet> first;
    for (std::size_t at = from;; ++at) {
        // Needs an anchored search with one way under way: otherwise the run could pass over a
        // place where another match begins.
        if (anchored && current_.dense.size() == 1 && !current_.done &&
            program.code[current_.dense.front()].single >= 0 && program.code[current_.dense.front()].op == Instruction::bytes) {
            if (!run_literals(program, line, at)) return npos;
        }
        if (current_.done && (!to_end || at == line.size())) return at;
        if (at == line.size()) return npos;
        if (current_.dense.empty()) {
            // No state is live and none may be added, so the rest of the line cannot change the
            // answer.
            if (anchored) return npos;
            // Nothing under way: on to the next byte that can begin a match.
            if (!first) first = first_bytes(program);
            const std::size_t skipped = at;
            while (at < line.size() && !first->has(static_cast<unsigned char>(line[at]))) ++at;
            tick(at - skipped);
            if (at == line.size()) return npos;
            reset(current_, program.size());
            add(current_, program, 0);
            if (current_.done && !to_end) return at;
        }
        step(program, line, at);
        // Added after the step, so this start belongs to the place the next round looks at.
        if (!anchored) add(current_, program, 0);
    }
}

// Finds what was learned about a program, which is known by its address: a program must not change
// or be replaced in place while a runner still remembers it. The two modes are kept apart, because
// adding a start at each place gives other live sets. The reference holds until the next call,
// which may move or clear the entries.
ProgramRunner::Learned& ProgramRunner::learned_for(const MatchProgram& program, bool every) {
    for (Learned& learned : learned_) {
        if (learned.program == &program && learned.every == every) return learned;
    }
    if (learned_.size() == 8) learned_.clear();
    return learned_.emplace_back(Learned{&program, every, {}, {}});
}

// Collects where matches end, in rising order and without repeats. They may begin at `starts`,
// which must be in rising order, or, when `every_from` is not npos, at every place from there on,
// with `starts` unused. `live_at_end_` afterwards tells whether a state was still live when the
// line ran out.
void ProgramRunner::ends_from(const MatchProgram& program, std::string_view line, std::span<const std::size_t> starts,
                              std::size_t every_from, std::vector<std::size_t>& ends, Ends which) {
    ends.clear();
    live_at_end_ = false;
    const auto found = [&](std::size_t end) {
        if (which == Ends::all || (which == Ends::at_end && end == line.size())) ends.push_back(end);
        if (which == Ends::earliest && ends.empty()) ends.push_back(end);
        // True means stop: one end is enough for `earliest`, while the other modes read on.
        return which == Ends::earliest;
    };
    const bool every = every_from != npos;
    std::size_t next_start = 0;
    // With no starts `at` becomes npos, which is beyond any line, so the next check returns with
    // `ends` empty.
    std::size_t at = every ? every_from : (starts.empty() ? npos : starts.front());
    if (at > line.size()) return;
    std::optional<ByteSet> first;
    reset(current_, program.size());
    // A set of live states that some bytes lead back to itself (`[a-z]+` over letters): while the
    // line holds those bytes it is passed over without a step per byte.
    Learned& learned = learned_for(program, every);
    std::vector<std::uint32_t>& loop = learned.loop;
    ByteSet& stays = learned.stays;
    bool learn = false;
    unsigned char last_byte = 0;
    while (true) {
        if (current_.dense.empty() && !current_.done) {
            // Nothing under way: on to the next place where a match can begin.
            learn = false;
            if (every) {
                if (!first) first = first_bytes(program);
                const std::size_t skipped = at;
                while (at < line.size() && !first->has(static_cast<unsigned char>(line[at]))) ++at;
                tick(at - skipped);
            } else {
                // Nothing is live and no start is left, so no further end can come.
                if (next_start == starts.size()) return;
                at = std::max(at, starts[next_start]);
            }
        }
        bool started = false;
        if (every) {
            add(current_, program, 0);
        } else {
            for (; next_start < starts.size() && starts[next_start] <= at; ++next_start) {
                if (starts[next_start] == at) {
                    add(current_, program, 0);
                    started = true;
                }
            }
        }
        // The last step led back to the same states, so `last_byte` belongs to the bytes that keep
        // them. A start added at this place spoils the comparison, since the set may be equal only
        // because of it.
        if (learn && !started && current_.dense == previous_ && current_.done == previous_done_) {
            if (loop != previous_) {
                loop = previous_;
                // The bytes were learned for the former set and say nothing about the new one.
                stays = ByteSet{};
            }
            stays.add(last_byte);
        }
        if (current_.done && found(at)) return;
        if (at >= line.size()) {
            live_at_end_ = !current_.dense.empty();
            return;
        }
        // `line[at]` is one of the bytes kept, so the set is still right after it.
        if (!loop.empty() && stays.has(static_cast<unsigned char>(line[at])) && current_.dense == loop) {
            // No match may begin within the stretch passed over, save where every place may.
            const std::size_t bound = every || next_start == starts.size() ? line.size() : starts[next_start] - 1;
            const std::size_t skipped = at;
            const ByteSet keep = stays;  // a copy the loop can hold in registers
            // In this mode the ends within the stretch do not count, so nothing need be recorded
            // until the line's end is reached.
            if (current_.done && which == Ends::at_end) {
                // A long stretch by a table of the bytes, one load a byte.
                if (bound - at > 1024) {
                    // Filling 256 entries pays off only over a long stretch, hence the bound of
                    // 1024.
                    std::array<bool, 256> kept{};
                    for (unsigned c = 0; c < 256; ++c) kept[c] = keep.has(static_cast<unsigned char>(c));
                    while (at < bound && kept[static_cast<unsigned char>(line[at])]) ++at;
                }
                while (at < bound && keep.has(static_cast<unsigned char>(line[at]))) ++at;
                if (at == line.size()) ends.push_back(at);
            } else {
                while (at < bound && keep.has(static_cast<unsigned char>(line[at]))) {
                    ++at;
                    // The set does not change along the stretch, so if a match ends here, one ends
                    // after each byte passed.
                    if (current_.done && found(at)) {
                        tick(at - skipped);
                        return;
                    }
                }
            }
            tick(at - skipped);
            if (at >= line.size()) {
            live_at_end_ = !current_.dense.empty();
            return;
        }
        }
        if (!every && current_.dense.size() == 1 && !current_.done) {
            // One way under way through bytes one after another ("[0-9]{2}:"): taken in a
            // plain loop, up to the next place a match may begin.
            std::uint32_t pc = current_.dense.front();
            // Goes right up to the next start, unlike the stretch above, because `continue` leads
            // back to the top, where the start is added, with no step in between.
            const std::size_t bound = next_start == starts.size() ? line.size() : starts[next_start];
            std::size_t run = at;
            while (run < bound && pc < program.size() && program.code[pc].op == Instruction::bytes &&
                   program.takes(program.code[pc], static_cast<unsigned char>(line[run]))) {
                ++pc;
                ++run;
            }
            if (run > at) {
                tick(run - at);
                at = run;
                reset(current_, program.size());
                add(current_, program, pc);
                // `previous_` no longer describes the place just before this one, so nothing may
                // be learned from comparing with it.
                learn = false;
                continue;
            }
        }
        // Saved before the step, which swaps the lists, so that the next round can tell whether
        // this byte left the set as it was.
        previous_ = current_.dense;
        previous_done_ = current_.done;
        last_byte = static_cast<unsigned char>(line[at]);
        learn = true;
        step(program, line, at);
        ++at;
    }
}

// For "a|[0-9]b" the result is `a` and the ten digits. `seen` ends the walk where a loop leads
// back to itself.
ByteSet ProgramRunner::first_bytes(const MatchProgram& program) {
    // Every byte that a state reached from the start without taking one can take; an assertion
    // is taken as passed, so the set may hold more than can begin a match, never less.
    ByteSet set;
    std::vector<bool> seen(program.size() + 1, false);
    std::vector<std::uint32_t> todo{0};
    while (!todo.empty()) {
        const std::uint32_t pc = todo.back();
        todo.pop_back();
        if (pc >= program.size() || seen[pc]) continue;
        seen[pc] = true;
        const Instruction& instruction = program.code[pc];
        switch (instruction.op) {
            case Instruction::bytes:
                if (instruction.single >= 0) {
                    set.add(static_cast<unsigned char>(instruction.single));
                } else {
                    for (std::size_t i = 0; i < 4; ++i) set.bits[i] |= program.sets[instruction.set].bits[i];
                }
                break;
            case Instruction::split:
                todo.push_back(instruction.to);
                todo.push_back(instruction.other);
                break;
            case Instruction::jump: todo.push_back(instruction.to); break;
            case Instruction::done: break;
        }
    }
    return set;
}

std::size_t ProgramRunner::longest_end(const MatchProgram& program, std::string_view line, std::size_t from,
                                       std::size_t longest) {
    bool went_on = false;
    return longest_end(program, line, from, longest, went_on);
}

// Returns where the longest match from `from` ends, at most `longest` bytes on, or npos. `went_on`
// becomes true when states were still live at a cut before the line's end, so a larger limit might
// have given a longer match.
std::size_t ProgramRunner::longest_end(const MatchProgram& program, std::string_view line, std::size_t from,
                                       std::size_t longest, bool& went_on) {
    // The line cut where the longest match may end: a match never looks past its last byte.
    const std::string_view window = longest >= line.size() - std::min(from, line.size()) ? line : line.substr(0, from + longest);
    ends_from(program, window, std::span<const std::size_t>{&from, 1}, npos, longest_ends_);
    went_on = live_at_end_ && window.size() < line.size();
    // The ends come in rising order, so the last is the farthest.
    return longest_ends_.empty() ? npos : longest_ends_.back();
}

// Returns the program, or the reason why the pattern is refused, worded to fit into a caller's
// message.
std::variant<MatchProgram, std::string> compile_pattern(std::string_view pattern) {
    PatternParser parser{pattern};
    auto root = parser.parse();
    if (auto* error = std::get_if<std::string>(&root)) return std::move(*error);
    MatchProgram program;
    // The second test is needed because `emit` measures before it writes a node, so the last one
    // may take the program past the limit.
    if (!Emitter{parser.nodes()}.emit(std::get<std::size_t>(root), program) || program.size() > largest_pattern) {
        return "more than " + std::to_string(largest_pattern) + " steps once its counts are written out";
    }
    program.code.push_back({Instruction::done});
    if (std::all_of(program.code.begin(), program.code.end() - 1,
                    [](const Instruction& instruction) { return instruction.op == Instruction::bytes; })) {
        // Without splits and jumps each match is exactly this many bytes long: "[0-9]{2}:" gives
        // 3. An empty pattern gives 0, and a dot rules this out, as it is written with splits.
        program.straight = program.size() - 1;
    }
    return program;
}

// Runs on an empty line, where the one possible end is 0; npos means that the program needs at
// least one byte.
bool matches_empty(const MatchProgram& program) {
    ProgramRunner runner;
    return runner.earliest_end(program, {}, 0, true, true) == 0;
}

// Returns the first place at or after `from` where `needle` stands, or npos. An empty needle is
// found at `from` itself, as long as that lies within the text or at its end.
std::size_t find_linear(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.empty()) return from <= text.size() ? from : npos;
    if (from > text.size() || text.size() - from < needle.size()) return npos;
    // The library's search, fast on text as it comes, while it has compared at most about twice
    // the text; past that, from where it stands, the prefix table keeps the worst case linear.
    const std::size_t budget = 2 * (text.size() - from) + needle.size();
    // Each try is charged the bytes skipped plus the whole needle, even when the comparison stops
    // early. For 100 bytes of text and a needle of 10 the budget is 210, so a text full of near
    // matches soon moves on to the table.
    std::size_t work = 0;
    std::size_t at = from;
    while (work <= budget) {
        const std::size_t found = text.find(needle.front(), at);
        if (found == npos || text.size() - found < needle.size()) return npos;
        work += found - at + needle.size();
        if (text.compare(found, needle.size(), needle) == 0) return found;
        at = found + 1;
    }
    // `border[i]` is the length of the longest proper beginning of the needle that also ends at
    // `i`: for "abab" the table is 0, 0, 1, 2. After a mismatch the search falls back to that
    // length and does not read the text again.
    std::vector<std::size_t> border(needle.size(), 0);
    for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
        while (k > 0 && needle[i] != needle[k]) k = border[k - 1];
        if (needle[i] == needle[k]) ++k;
        border[i] = k;
    }
    // Begins at `at` with nothing matched, since the loop above has ruled out each earlier place.
    for (std::size_t i = at, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != needle[k]) k = border[k - 1];
        if (text[i] == needle[k]) ++k;
        // `i` is the last byte of the match: a needle of 3 that ends at 7 began at 5.
        if (k == needle.size()) return i + 1 - needle.size();
    }
    return npos;
}

}  // namespace golden
