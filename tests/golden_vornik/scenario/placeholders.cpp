#include "scenario/placeholders.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/text.hpp"
#include "platform/file_system.hpp"
#include "scenario/path_spelling.hpp"
#include "tool/tool_location.hpp"
#include "tool/tool_search.hpp"

namespace golden {
namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view any_run = "[..]";
constexpr std::string_view any_lines = "...";
constexpr std::string_view escaped_bracket = "[[]";
constexpr std::string_view escaped_dots = "[...]";

bool separator(char c) { return c == '/' || c == '\\'; }

// Characters that continue a path or a name.
bool path_char(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return std::string_view{"_-.~*?!@+%$#/\\"}.find(ch) != std::string_view::npos;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool starts_with_at(std::string_view line, std::size_t at, std::string_view form, bool ignore_case) {
    if (line.size() - at < form.size()) return false;
    if (!ignore_case) return line.compare(at, form.size(), form) == 0;
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (lower(line[at + i]) != lower(form[i])) return false;
    }
    return true;
}

struct Token {
    enum Kind { literal, any, path, own } kind;
    std::string_view text;  // literal
    std::size_t index = 0;  // path, own
};

// What the bracketed text `name` is in a golden line, when it is a placeholder or an escape.
std::optional<Token> token_named(std::string_view name, const Placeholders& placeholders) {
    // Names differ mostly in their length or first letter: those are compared before the text.
    const auto same = [&](std::string_view known) {
        return known.size() == name.size() && (name.size() < 2 || known[1] == name[1]) && known == name;
    };
    if (same(any_run)) return Token{Token::any, {}};
    if (same(escaped_bracket)) return Token{Token::literal, "["};
    if (same(escaped_dots)) return Token{Token::literal, any_lines};
    for (std::size_t i = 0; i < placeholders.paths.size(); ++i) {
        if (same(placeholders.paths[i].name)) return Token{Token::path, {}, i};
    }
    for (std::size_t i = 0; i < placeholders.own.size(); ++i) {
        if (same(placeholders.own[i].name)) return Token{Token::own, {}, i};
    }
    return std::nullopt;
}

// One piece of a golden line: literal text, a path placeholder or an own one.
struct Piece {
    enum Kind : std::uint8_t { literal, path, own } kind = literal;
    std::size_t offset = 0;    // literal: where its text starts in its store's `texts`
    std::size_t size = 0;      // literal: how long it is
    std::uint32_t index = 0;   // path, own: which placeholder
};

// The pieces of a golden line between two "[..]": [first, first + count) of its pieces.
struct Segment {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// Where the compiled golden lines of one text keep their pieces, one after another, so that a
// line costs no allocation of its own.
struct LineStore {
    std::string texts;                  // the text of the literal pieces
    std::vector<Piece> pieces;
    std::vector<Segment> segments;      // `first` counts in `pieces`
    std::deque<std::string> plain_texts;  // plain lines whose escapes were read
};

// A golden line made ready to be matched against many lines: no program of its own, only its
// pieces, so that making it costs what reading it costs. A view into its store, good until the
// store takes another line.
struct CompiledLine {
    bool plain = true;         // no placeholder: the line is `literal`
    std::string_view literal;  // a plain line's text
    bool lead_any = false;
    bool trail_any = false;
    std::string_view texts;    // the store's
    const Piece* pieces = nullptr;
    std::span<const Segment> segments;

    std::string_view text(const Piece& piece) const { return texts.substr(piece.offset, piece.size); }
};

// Where one line's parts stand in its store.
struct StoredLine {
    bool plain = true;
    bool lead_any = false;
    bool trail_any = false;
    std::uint32_t segment_at = 0;
    std::uint32_t segment_count = 0;
    std::string_view literal;

    CompiledLine in(const LineStore& store) const {
        return {plain, literal, lead_any, trail_any, store.texts, store.pieces.data(),
                std::span<const Segment>{store.segments}.subspan(segment_at, segment_count)};
    }
};

// A golden line as literal text and placeholders; a bracket that names none is literal, and
// "[..][..]" is one run.
StoredLine compile_line(std::string_view line, const Placeholders& placeholders, LineStore& store) {
    StoredLine compiled;
    // Most lines of a long output hold no bracket: the line is its own text, nothing to copy.
    if (line.find('[') == npos) {
        compiled.literal = line;
        return compiled;
    }
    compiled.segment_at = static_cast<std::uint32_t>(store.segments.size());
    const std::size_t texts_at = store.texts.size();
    const std::size_t pieces_at = store.pieces.size();
    std::string& texts = store.texts;
    std::size_t literal_start = texts_at;  // where the literal piece under way begins in `texts`
    bool open = false;                     // a segment is under way
    bool last_any = false;
    const auto add_piece = [&](Piece piece) {
        if (!open) store.segments.push_back({static_cast<std::uint32_t>(store.pieces.size()), 0});
        open = true;
        store.pieces.push_back(piece);
        ++store.segments.back().count;
    };
    const auto end_literal = [&] {
        const std::size_t size = texts.size() - literal_start;
        if (size > 0) {
            add_piece({Piece::literal, literal_start, size});
            last_any = false;
        }
        literal_start = texts.size();
    };
    // The next "]" at or after a "[", found once for all the brackets before it.
    std::size_t close = 0;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t bracket = line.find('[', at);
        texts.append(line.substr(at, bracket == npos ? npos : bracket - at));
        if (bracket == npos) break;
        at = bracket;
        if (close != npos && close <= at) close = line.find(']', at);
        std::optional<Token> token;
        if (close != npos) token = token_named(line.substr(at, close + 1 - at), placeholders);
        if (!token) {
            texts += line[at++];
            continue;
        }
        at = close + 1;
        if (token->kind == Token::literal) {
            texts += token->text;
            continue;
        }
        end_literal();
        compiled.plain = false;
        if (token->kind == Token::any) {
            if (store.pieces.size() == pieces_at) compiled.lead_any = true;
            open = false;
            last_any = true;
            continue;
        }
        last_any = false;
        add_piece({token->kind == Token::path ? Piece::path : Piece::own, 0, 0, static_cast<std::uint32_t>(token->index)});
    }
    if (compiled.plain) {
        // Escapes make the text shorter than the line; without any, it is the line itself.
        if (texts.size() - texts_at == line.size()) {
            compiled.literal = line;
        } else {
            compiled.literal = store.plain_texts.emplace_back(texts.substr(texts_at));
        }
        texts.resize(texts_at);
        return compiled;
    }
    end_literal();
    compiled.trail_any = last_any;
    compiled.segment_count = static_cast<std::uint32_t>(store.segments.size() - compiled.segment_at);
    return compiled;
}

// Places in a line, ascending and each once, and the room to work out the next ones.
struct LineScratch {
    std::vector<std::size_t> places;
    std::vector<std::size_t> next;
};

void sort_unique(std::vector<std::size_t>& places) {
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
}

// Each match of a piece's parts, as sets of places: every place a part can end at, given every
// place it can start at. The pieces of a segment run one after another over these sets, so a
// line costs its length times its pieces at most, with no program to build for it.
class PieceMatcher {
public:
    PieceMatcher(const CompiledLine& line, std::string_view actual, const Placeholders& placeholders,
                 ProgramRunner& runner, LineScratch& scratch)
        : line_(line), actual_(actual), placeholders_(placeholders), runner_(runner), s_(scratch) {}

    // The earliest end of `segment` from `at`: starting there (anchored) or anywhere from there
    // on; with `to_end`, whether it can end at the end of the line (the end, or npos).
    std::size_t segment_end(const Segment& segment, std::size_t at, bool anchored, bool to_end) {
        const Piece* begin = line_.pieces + segment.first;
        const Piece* end = begin + segment.count;
        if (segment.count == 1 && begin->kind == Piece::literal) return literal_end(line_.text(*begin), at, anchored, to_end);
        // The literal text at either end rules most lines out before anything else runs.
        if (to_end && (end - 1)->kind == Piece::literal && !actual_.ends_with(line_.text(*(end - 1)))) return npos;
        if (!anchored && to_end && std::none_of(begin, end, [&](const Piece& p) { return own_not_straight(p); })) {
            return backward_reaches(begin, end, at) ? actual_.size() : npos;
        }
        s_.places.clear();
        if (anchored) {
            s_.places.push_back(at);
        } else {
            first_places(*begin, at);
            ++begin;
        }
        for (const Piece* piece = begin; piece != end && !s_.places.empty(); ++piece) {
            // Of the last piece only the end that counts.
            const auto which = piece + 1 != end ? ProgramRunner::Ends::all
                               : to_end         ? ProgramRunner::Ends::at_end
                                                : ProgramRunner::Ends::earliest;
            forward(*piece, which);
        }
        if (s_.places.empty()) return npos;
        if (to_end) return s_.places.back() == actual_.size() ? actual_.size() : npos;
        return s_.places.front();
    }

private:
    bool own_not_straight(const Piece& piece) const {
        return piece.kind == Piece::own && !placeholders_.own[piece.index].pattern->straight;
    }

    std::size_t literal_end(std::string_view text, std::size_t at, bool anchored, bool to_end) const {
        if (to_end) {
            if (actual_.size() - at < text.size() || !actual_.ends_with(text)) return npos;
            if (anchored && actual_.size() - at != text.size()) return npos;
            return actual_.size();
        }
        if (anchored) return actual_.compare(at, text.size(), text) == 0 ? at + text.size() : npos;
        const std::size_t found = find_linear(actual_, text, at);
        return found == npos ? npos : found + text.size();
    }

    bool path_here(const std::string& form, std::size_t at) const {
        return starts_with_at(actual_, at, form, placeholders_.ignore_case);
    }

    // Where a path's forms end from `at`, with any separators after them, into `s_.next`.
    void path_ends(const PathPlaceholder& path, std::size_t at) {
        if (name_char_before(actual_, at)) return;
        for (const std::string& form : path.forms) {
            if (form.empty() || !path_here(form, at)) continue;
            std::size_t end = at + form.size();
            s_.next.push_back(end);
            while (end < actual_.size() && separator(actual_[end])) s_.next.push_back(++end);
        }
    }

    // The places a segment's first piece can end at, starting anywhere from `at` on.
    void first_places(const Piece& piece, std::size_t at) {
        s_.next.clear();
        switch (piece.kind) {
            case Piece::literal: {
                const std::string_view text = line_.text(piece);
                for (std::size_t found = at; (found = actual_.find(text.front(), found)) != npos; ++found) {
                    runner_.poll(1);
                    // The last byte rules most places out before the text is compared.
                    if (actual_.size() - found < text.size()) break;
                    if (actual_[found + text.size() - 1] == text.back() && actual_.compare(found, text.size(), text) == 0) {
                        s_.next.push_back(found + text.size());
                    }
                }
                break;
            }
            case Piece::path: {
                const PathPlaceholder& path = placeholders_.paths[piece.index];
                ByteSet firsts;
                for (const std::string& form : path.forms) {
                    if (form.empty()) continue;
                    firsts.add(static_cast<unsigned char>(form.front()));
                    if (placeholders_.ignore_case) {
                        firsts.add(static_cast<unsigned char>(lower(form.front())));
                        firsts.add(static_cast<unsigned char>(upper(form.front())));
                    }
                }
                for (std::size_t place = at; place < actual_.size(); ++place) {
                    if (firsts.has(static_cast<unsigned char>(actual_[place]))) {
                        runner_.poll(1);
                        path_ends(path, place);
                    }
                }
                runner_.poll(actual_.size() - at);
                sort_unique(s_.next);
                break;
            }
            case Piece::own:
                runner_.ends_from(*placeholders_.own[piece.index].pattern, actual_, {}, at, s_.next);
                break;
        }
        std::swap(s_.places, s_.next);
    }

    // The places `piece` can end at from those in `s_.places`.
    void forward(const Piece& piece, ProgramRunner::Ends which) {
        runner_.poll(s_.places.size());
        if (piece.kind == Piece::literal) {
            // Kept in place: most lines have one place here, and text either follows or not.
            const std::string_view text = line_.text(piece);
            std::size_t kept = 0;
            for (const std::size_t at : s_.places) {
                if (actual_.size() - at >= text.size() && actual_.compare(at, text.size(), text) == 0) {
                    s_.places[kept++] = at + text.size();
                }
            }
            s_.places.resize(kept);
            return;
        }
        s_.next.clear();
        switch (piece.kind) {
            case Piece::literal: {
                const std::string_view text = line_.text(piece);
                for (const std::size_t at : s_.places) {
                    if (actual_.compare(at, text.size(), text) == 0) s_.next.push_back(at + text.size());
                }
                break;
            }
            case Piece::path:
                for (const std::size_t at : s_.places) path_ends(placeholders_.paths[piece.index], at);
                if (s_.places.size() > 1 || placeholders_.paths[piece.index].forms.size() > 1) sort_unique(s_.next);
                break;
            case Piece::own:
                runner_.ends_from(*placeholders_.own[piece.index].pattern, actual_, s_.places, npos, s_.next, which);
                break;
        }
        std::swap(s_.places, s_.next);
    }

    // Whether literal and path pieces, and own ones that take bytes one after another, can be
    // read back from the end of the line to a start at `at` or later: a last part after "[..]" is
    // looked for where it must end, not along the line.
    bool backward_reaches(const Piece* begin, const Piece* end, std::size_t at) {
        s_.places.assign(1, actual_.size());
        for (const Piece* piece = end; piece-- != begin && !s_.places.empty();) {
            s_.next.clear();
            runner_.poll(s_.places.size());
            if (piece->kind == Piece::own) {
                const MatchProgram& pattern = *placeholders_.own[piece->index].pattern;
                const std::size_t length = *pattern.straight;
                for (const std::size_t to : s_.places) {
                    if (to - at < length) continue;
                    const std::size_t from = to - length;
                    std::size_t i = 0;
                    while (i < length && pattern.takes(pattern.code[i], static_cast<unsigned char>(actual_[from + i]))) ++i;
                    if (i == length) s_.next.push_back(from);
                }
            } else if (piece->kind == Piece::literal) {
                const std::string_view text = line_.text(*piece);
                for (const std::size_t to : s_.places) {
                    if (to - at >= text.size() && actual_.compare(to - text.size(), text.size(), text) == 0) {
                        s_.next.push_back(to - text.size());
                    }
                }
            } else {
                const PathPlaceholder& path = placeholders_.paths[piece->index];
                for (std::size_t to : s_.places) {
                    // Separators after the path, then one of its forms where no name stands before.
                    while (true) {
                        for (const std::string& form : path.forms) {
                            if (form.empty() || to - at < form.size()) continue;
                            const std::size_t from = to - form.size();
                            if (path_here(form, from) && !name_char_before(actual_, from)) s_.next.push_back(from);
                        }
                        if (to == at || !separator(actual_[to - 1])) break;
                        --to;
                    }
                }
                sort_unique(s_.next);
            }
            std::swap(s_.places, s_.next);
        }
        return !s_.places.empty();
    }

    const CompiledLine& line_;
    std::string_view actual_;
    const Placeholders& placeholders_;
    ProgramRunner& runner_;
    LineScratch& s_;
};

// Each part of the line, in order, at its earliest end: a "[..]" after it takes whatever a later
// end would have left, so the earliest never fails where another would succeed.
bool compiled_matches(const CompiledLine& line, std::string_view actual, const Placeholders& placeholders,
                      ProgramRunner& runner, LineScratch& scratch) {
    if (line.plain) return actual == line.literal;
    PieceMatcher matcher{line, actual, placeholders, runner, scratch};
    std::size_t at = 0;
    for (std::size_t i = 0; i < line.segments.size(); ++i) {
        const bool anchored = i == 0 && !line.lead_any;
        const bool to_end = i + 1 == line.segments.size() && !line.trail_any;
        at = matcher.segment_end(line.segments[i], at, anchored, to_end);
        if (at == npos) return false;
    }
    return true;
}

using Lines = std::vector<std::string_view>;

// The golden lines of one text, each compiled when first matched.
class GoldenLines {
public:
    GoldenLines(std::span<const std::string_view> lines, const Placeholders& placeholders)
        : lines_(lines), placeholders_(placeholders), slot_(lines.size(), never),
          runner_(&placeholders.stop) {}

    std::size_t size() const { return lines_.size(); }
    std::string_view operator[](std::size_t i) const { return lines_[i]; }
    bool is_any_lines(std::size_t i) const { return lines_[i] == any_lines; }

    CompiledLine compiled(std::size_t i) {
        if (slot_[i] == as_is) return CompiledLine{true, lines_[i], false, false, {}, nullptr, {}};
        if (slot_[i] < kept) {
            kept_.push_back(compile_line(lines_[i], placeholders_, store_));
            slot_[i] = static_cast<std::uint32_t>(kept + kept_.size() - 1);
        }
        return kept_[slot_[i] - kept].in(store_);
    }
    // Every comparison counts toward the stop check, wherever it is made (matching, aligning).
    // Most golden lines of a long text are matched once, in order: a line is kept compiled only
    // from its second match on, and read the first time into a store that the next line reuses.
    bool matches(std::size_t i, std::string_view actual) {
        runner_.poll(actual.size() + 1);
        if (is_any_lines(i)) return false;
        if (slot_[i] == as_is) return actual == lines_[i];
        if (slot_[i] != never) {
            return compiled_matches(compiled(i), actual, placeholders_, runner_, scratch_);
        }
        return first_match(i, actual);
    }
    bool plain(std::size_t i) { return compiled(i).plain; }
    ProgramRunner& runner() { return runner_; }

private:
    bool first_match(std::size_t i, std::string_view actual);

    std::span<const std::string_view> lines_;
    const Placeholders& placeholders_;
    LineStore store_;
    // For each line: never compared, compared once, found to be its own text (no bracket), or
    // `kept` + where `kept_` holds it read.
    static constexpr std::uint32_t never = 0;
    static constexpr std::uint32_t once = 1;
    static constexpr std::uint32_t as_is = 2;
    static constexpr std::uint32_t kept = 3;
    std::vector<std::uint32_t> slot_;
    std::vector<StoredLine> kept_;
    LineStore once_;  // the line matched for the first time
    ProgramRunner runner_;
    LineScratch scratch_;
};

bool GoldenLines::first_match(std::size_t i, std::string_view actual) {
    slot_[i] = once;
    once_.texts.clear();
    once_.pieces.clear();
    once_.segments.clear();
    once_.plain_texts.clear();
    const CompiledLine line = compile_line(lines_[i], placeholders_, once_).in(once_);
    if (line.plain && line.literal.data() == lines_[i].data()) slot_[i] = as_is;
    return compiled_matches(line, actual, placeholders_, runner_, scratch_);
}

// A block of golden lines, [begin, end) of `golden`, against runs of whole lines of `actual`.
// Its earliest place from `from` on is found in one pass (the bit-parallel shift-and method):
// after each actual line, bit i says that golden lines begin..begin+i match the lines just read.
// A plain golden line is found by the text of the actual line; a line with placeholders is
// matched only where the lines before it in the block matched.
class BlockFinder {
public:
    BlockFinder(GoldenLines& golden, std::size_t begin, std::size_t end)
        : golden_(golden), begin_(begin), size_(end - begin), words_((size_ + 63) / 64) {
        for (std::size_t i = 0; i < size_; ++i) {
            if (golden_.plain(begin_ + i)) {
                const std::string_view text = golden_.compiled(begin_ + i).literal;
                by_text_[text].push_back(i);
                plain_lengths_ |= std::uint64_t{1} << (text.size() % 64);
            } else {
                placeholder_lines_.push_back(i);
                // Lines of the same text are matched once for each actual line.
                const auto kind = kinds_.emplace(golden_[begin_ + i], kinds_.size()).first;
                kind_of_.resize(size_, 0);
                kind_of_[i] = kind->second;
            }
        }
        verdicts_.assign(kinds_.size(), {0, false});
        // Few texts among many lines (a block of "line [..]"): each text's lines at once.
        if (!kinds_.empty() && kinds_.size() * words_ <= placeholder_lines_.size()) {
            kind_masks_.assign(kinds_.size(), std::vector<std::uint64_t>(words_, 0));
            kind_line_.assign(kinds_.size(), 0);
            for (const std::size_t i : placeholder_lines_) {
                set(kind_masks_[kind_of_[i]], i);
                kind_line_[kind_of_[i]] = i;
            }
        }
        placeholder_mask_.assign(words_, 0);
        for (const std::size_t i : placeholder_lines_) set(placeholder_mask_, i);
        // A text that many block lines hold gets its bits at once, not one by one.
        for (auto& [text, indices] : by_text_) {
            if (indices.size() < 64) continue;
            std::vector<std::uint64_t> mask(words_, 0);
            for (const std::size_t i : indices) set(mask, i);
            masks_.emplace(text, std::move(mask));
        }
    }

    // The index one past the earliest run of lines from `from` on that the block matches, or
    // npos.
    std::size_t earliest_end(std::span<const std::string_view> actual, std::size_t from) {
        if (size_ == 0) return from;
        std::vector<std::uint64_t> state(words_, 0);
        std::vector<std::uint64_t> next(words_, 0);
        for (std::size_t y = from; y < actual.size(); ++y) {
            // next = (state << 1) | 1: where a match could go on with this line.
            std::uint64_t carry = 1;
            for (std::size_t w = 0; w < words_; ++w) {
                const std::uint64_t word = state[w];
                next[w] = (word << 1) | carry;
                carry = word >> 63;
            }
            std::fill(state.begin(), state.end(), 0);
            const std::string_view line = actual[y];
            golden_.runner().poll(words_ + line.size());
            // A line of no plain line's length is looked up nowhere.
            if (((plain_lengths_ >> (line.size() % 64)) & 1) == 0) {
            } else if (const auto mask = masks_.empty() ? masks_.end() : masks_.find(line); mask != masks_.end()) {
                for (std::size_t w = 0; w < words_; ++w) state[w] |= mask->second[w];
            } else if (const auto found = by_text_.find(line); found != by_text_.end()) {
                for (const std::size_t i : found->second) set(state, i);
            }
            for (std::size_t k = 0; k < kind_masks_.size(); ++k) {
                const std::vector<std::uint64_t>& mask = kind_masks_[k];
                bool wanted = false;
                for (std::size_t w = 0; w < words_ && !wanted; ++w) wanted = (next[w] & mask[w]) != 0;
                if (!wanted || !golden_.matches(begin_ + kind_line_[k], line)) continue;
                for (std::size_t w = 0; w < words_; ++w) state[w] |= mask[w];
            }
            for (std::size_t w = 0; w < words_ && kind_masks_.empty(); ++w) {
                std::uint64_t candidates = next[w] & placeholder_mask_[w];
                while (candidates != 0) {
                    const auto bit = static_cast<std::size_t>(std::countr_zero(candidates));
                    candidates &= candidates - 1;
                    const std::size_t i = w * 64 + bit;
                    auto& [seen_at, verdict] = verdicts_[kind_of_[i]];
                    if (seen_at != y + 1) {
                        seen_at = y + 1;
                        verdict = golden_.matches(begin_ + i, line);
                    }
                    if (verdict) set(state, i);
                }
            }
            bool any = false;
            for (std::size_t w = 0; w < words_; ++w) {
                state[w] &= next[w];
                any = any || state[w] != 0;
            }
            if (any && test(state, size_ - 1)) return y + 1;
        }
        return npos;
    }

private:
    static void set(std::vector<std::uint64_t>& bits, std::size_t i) { bits[i / 64] |= std::uint64_t{1} << (i % 64); }
    static bool test(const std::vector<std::uint64_t>& bits, std::size_t i) { return (bits[i / 64] >> (i % 64)) & 1; }

    GoldenLines& golden_;
    std::size_t begin_;
    std::size_t size_;
    std::size_t words_;
    std::unordered_map<std::string_view, std::vector<std::size_t>> by_text_;
    std::unordered_map<std::string_view, std::vector<std::uint64_t>> masks_;
    std::uint64_t plain_lengths_ = 0;  // bit n: a plain line's length is n modulo 64
    std::vector<std::size_t> placeholder_lines_;
    std::vector<std::uint64_t> placeholder_mask_;
    std::unordered_map<std::string_view, std::size_t> kinds_;
    std::vector<std::size_t> kind_of_;
    // For each kind, when there are few: the block's lines of it, and one of them.
    std::vector<std::vector<std::uint64_t>> kind_masks_;
    std::vector<std::size_t> kind_line_;
    // For each kind: the actual line (one past its index) it was last matched with, and the answer.
    std::vector<std::pair<std::size_t, bool>> verdicts_;
};

bool lines_match(GoldenLines& golden, std::size_t begin, std::span<const std::string_view> actual) {
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (!golden.matches(begin + i, actual[i])) return false;
    }
    return true;
}

// The index one past the earliest run of lines from `from` on that the golden lines [begin, end)
// match, or npos. Each start is tried in turn, its lines compared until one differs, while that
// has cost at most one line comparison per line of the output and of the block (it does when the
// block's first line is found at few places); past that, the one pass of `BlockFinder` from there
// on, which costs about as much per line as a try that fails at once.
std::size_t earliest_block_end(GoldenLines& golden, std::size_t begin, std::size_t end,
                               std::span<const std::string_view> actual, std::size_t from) {
    const std::size_t size = end - begin;
    std::size_t budget = actual.size() - std::min(from, actual.size()) + size;
    for (std::size_t start = from; start + size <= actual.size(); ++start) {
        std::size_t i = 0;
        while (i < size && golden.matches(begin + i, actual[start + i])) ++i;
        if (i == size) return start + size;
        budget -= std::min(budget, i + 1);
        if (budget == 0) return BlockFinder{golden, begin, end}.earliest_end(actual, start + 1);
    }
    return npos;
}

bool all_match(GoldenLines& golden, std::span<const std::string_view> actual) {
    // The golden lines between "..." lines as blocks: the first stands at the start, the last at
    // the end, and each between at the earliest place after its predecessor where it matches;
    // since "..." takes any number of lines, a later place cannot succeed where the earliest fails.
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= golden.size(); ++i) {
        if (i == golden.size() || golden.is_any_lines(i)) {
            blocks.emplace_back(begin, i);
            begin = i + 1;
        }
    }
    const auto length = [](const std::pair<std::size_t, std::size_t>& block) { return block.second - block.first; };
    if (blocks.size() == 1) return golden.size() == actual.size() && lines_match(golden, 0, actual);
    const auto first = blocks.front();
    const auto last = blocks.back();
    if (length(first) + length(last) > actual.size()) return false;
    if (!lines_match(golden, first.first, actual.first(length(first)))) return false;
    if (!lines_match(golden, last.first, actual.last(length(last)))) return false;
    std::size_t next = length(first);
    const std::span<const std::string_view> middle = actual.first(actual.size() - length(last));
    for (std::size_t b = 1; b + 1 < blocks.size(); ++b) {
        if (length(blocks[b]) == 0) continue;
        next = earliest_block_end(golden, blocks[b].first, blocks[b].second, middle, next);
        if (next == npos) return false;
    }
    return true;
}

// A line written with "\n" after it; one that ends in a carriage return keeps it (read back,
// "\r\r\n" is the line and its CRLF).
void append_line(std::string& text, std::string_view line) {
    text += line;
    text += line.ends_with('\r') ? "\r\n" : "\n";
}

// Writes lines as golden lines (`Placeholders::redacted_line`), with what every line needs
// worked out once: the path forms, longest first, and the bytes each can begin with.
class Redactor {
public:
    explicit Redactor(const Placeholders& placeholders) : placeholders_(placeholders), runner_(&placeholders.stop) {
        // The home inside the temporary folder is "[HOME]", not "[TMP]/.tmpAbc123".
        for (const PathPlaceholder& path : placeholders.paths) {
            for (const std::string& form : path.forms) {
                if (form.empty()) continue;
                forms_.emplace_back(form, path.name);
                const char first = form.front();
                form_firsts_.add(static_cast<unsigned char>(first));
                if (placeholders.ignore_case) {
                    form_firsts_.add(static_cast<unsigned char>(lower(first)));
                    form_firsts_.add(static_cast<unsigned char>(upper(first)));
                }
            }
        }
        std::stable_sort(forms_.begin(), forms_.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        for (const OwnPlaceholder& own : placeholders.own) own_firsts_.push_back(ProgramRunner::first_bytes(*own.pattern));
    }

    std::string golden_line(std::string_view text) {
        std::string written;
        append_line(written, line(text));
        return written;
    }

    std::string line(std::string_view line) {
        std::string text;
        // What looking past a match that could still go on may cost a line, beyond what it writes.
        std::size_t look_ahead = 4 * line.size();
        // The next "]" at or after a "[", found once for all the brackets before it.
        std::size_t close = 0;
        for (std::size_t at = 0; at < line.size();) {
            const auto c = static_cast<unsigned char>(line[at]);
            if (form_firsts_.has(c) && !name_char_before(line, at)) {
                const auto found = std::find_if(forms_.begin(), forms_.end(), [&](const auto& form) {
                    return starts_with_at(line, at, form.first, placeholders_.ignore_case);
                });
                if (found != forms_.end()) {
                    text += found->second;
                    at += found->first.size();
                    // TMPDIR set as "/tmp/x/" prints as "/tmp/x/" alone and as "/tmp/x//y" joined:
                    // separators past the one before a name go with the placeholder, so either
                    // spelling of the folder matches again.
                    while (at < line.size() && separator(line[at]) &&
                           (at + 1 == line.size() || separator(line[at + 1]) || !path_char(line[at + 1]))) {
                        ++at;
                    }
                    continue;
                }
            }
            bool named = false;
            for (std::size_t p = 0; p < placeholders_.own.size(); ++p) {
                const OwnPlaceholder& placeholder = placeholders_.own[p];
                if (!own_firsts_[p].has(c)) continue;
                // A match that could go on past the limit may: the limit doubles while it fills it,
                // so a long run is one name, not one per 256 characters, which the matcher would have
                // to split every way at once (scanned at most four times what it writes); and while
                // the pattern is still under way past it (`a+b|a` over "aaa…ab"), within a budget
                // of four times the line, so that the line stays linear.
                std::size_t limit = own_match_limit;
                bool went_on = false;
                std::size_t end = runner_.longest_end(*placeholder.pattern, line, at, limit, went_on);
                while (went_on && at + limit < line.size()) {
                    const bool filled = end != npos && end - at == limit;
                    if (!filled && look_ahead < 2 * limit) break;
                    if (!filled) look_ahead -= 2 * limit;
                    limit *= 2;
                    end = runner_.longest_end(*placeholder.pattern, line, at, limit, went_on);
                }
                if (end != npos && end > at) {
                    text += placeholder.name;
                    at = end;
                    named = true;
                    break;
                }
            }
            if (named) continue;
            if (line[at] == '[') {
                if (close != npos && close <= at) close = line.find(']', at);
                if (close != npos && token_named(line.substr(at, close + 1 - at), placeholders_)) {
                    text += escaped_bracket;
                    ++at;
                    continue;
                }
            }
            text += line[at++];
        }
        if (text == any_lines) return std::string{escaped_dots};
        return text;
    }

private:
    const Placeholders& placeholders_;
    ProgramRunner runner_;
    std::vector<std::pair<std::string_view, std::string_view>> forms_;
    ByteSet form_firsts_;
    std::vector<ByteSet> own_firsts_;
};

// How alike a golden line is to a line written afresh: the length of the text they begin and
// end with alike, or zero when that is less than half the golden line.
std::size_t likeness(std::string_view golden, std::string_view written) {
    const std::size_t shorter = std::min(golden.size(), written.size());
    std::size_t prefix = 0;
    while (prefix < shorter && golden[prefix] == written[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix && golden[golden.size() - 1 - suffix] == written[written.size() - 1 - suffix]) {
        ++suffix;
    }
    const std::size_t alike = prefix + suffix;
    return alike > 0 && 2 * alike >= golden.size() ? alike : 0;
}

// How many pairs of lines a gap may compare for likeness.
constexpr std::size_t likeness_pairs = 1 << 16;

// Lines between two that still match, where the golden text's lines no longer do: the actual
// lines written afresh. A "..." among the golden lines is kept when a matched line stands on
// either side of the gap, standing for the actual lines that its golden neighbours in the gap
// stood beside: as many are written afresh before it as there were golden lines before it, and
// likewise after. A golden line between two "..." that changed is written as the line most like
// it among those they stand for, with a "..." on either side, so "... / M / ..." becomes
// "... / M2 / ..." rather than one "..." for all. A gap with nothing matched around it (a wholly
// new output) drops them.
void write_gap(std::span<const std::string_view> golden, std::span<const std::string_view> actual, bool beside_match,
               Redactor& redactor, std::string& out) {
    const auto first = std::find(golden.begin(), golden.end(), any_lines);
    if (first == golden.end() || !beside_match) {
        for (const std::string_view line : actual) out += redactor.golden_line(line);
        return;
    }
    const auto last = std::find(golden.rbegin(), golden.rend(), any_lines);
    const auto before = static_cast<std::size_t>(first - golden.begin());
    const auto after = static_cast<std::size_t>(last - golden.rbegin());
    const std::size_t written_before = std::min(before, actual.size());
    const std::size_t written_after = std::min(after, actual.size() - written_before);
    for (const std::string_view line : actual.first(written_before)) out += redactor.golden_line(line);
    append_line(out, any_lines);
    // The golden lines between the first "..." and the last, each matched in order with the
    // line most like it among those the "..." stand for.
    std::vector<std::string_view> between;
    for (auto line = first + 1; line < golden.end() - static_cast<std::ptrdiff_t>(after) - 1; ++line) {
        if (*line != any_lines) between.push_back(*line);
    }
    const std::span<const std::string_view> stood_for =
        actual.subspan(written_before, actual.size() - written_before - written_after);
    if (!between.empty() && between.size() * stood_for.size() <= likeness_pairs) {
        std::vector<std::string> written(stood_for.size());
        for (std::size_t i = 0; i < stood_for.size(); ++i) written[i] = redactor.line(stood_for[i]);
        std::size_t from = 0;
        for (const std::string_view line : between) {
            std::size_t best = 0;
            std::size_t best_at = 0;
            for (std::size_t i = from; i < written.size(); ++i) {
                if (const std::size_t alike = likeness(line, written[i]); alike > best) {
                    best = alike;
                    best_at = i;
                }
            }
            if (best == 0) continue;
            out += redactor.golden_line(stood_for[best_at]);
            append_line(out, any_lines);
            from = best_at + 1;
        }
    }
    for (const std::string_view line : actual.last(written_after)) out += redactor.golden_line(line);
}

// How far apart, in lines on both sides together, `align_nearby` looks for two that match again.
constexpr std::size_t nearby_lines = 64;
// How far on, on one side, it looks for a line that a block added or removed has moved.
constexpr std::size_t far_lines = 1024;

// Writes the middle along `pairs` (matched golden and actual lines, in order); a gap is beside
// a match when a matched line stands next to it, here or at the ends trimmed before.
void write_aligned(GoldenLines& golden, std::span<const std::string_view> actual,
                   const std::vector<std::pair<std::size_t, std::size_t>>& pairs, bool matched_before,
                   bool matched_after, Redactor& redactor, std::string& out) {
    const auto golden_span = [&](std::size_t from, std::size_t to) {
        std::vector<std::string_view> lines;
        for (std::size_t i = from; i < to; ++i) lines.push_back(golden[i]);
        return lines;
    };
    std::size_t x = 0;
    std::size_t y = 0;
    for (const auto& [px, py] : pairs) {
        write_gap(golden_span(x, px), actual.subspan(y, py - y), true, redactor, out);
        append_line(out, golden[px]);
        x = px + 1;
        y = py + 1;
    }
    write_gap(golden_span(x, golden.size()), actual.subspan(y), !pairs.empty() || matched_before || matched_after,
              redactor, out);
}

// An alignment for texts too long for the cheapest one: line by line; at a "..." the earliest
// actual line that one of the next golden lines matches; after a change the nearest pair of
// lines that match again within `nearby_lines`, else the golden line found again up to `far_lines`
// on in the output or the output's line up to that far on in the golden text, else that many
// lines on (never past a "...").
std::vector<std::pair<std::size_t, std::size_t>> align_nearby(GoldenLines& golden, std::size_t gx, std::size_t gend,
                                                              std::span<const std::string_view> actual) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    const std::size_t rows = gend - gx;
    std::size_t x = 0;
    std::size_t y = 0;
    // How many lines the searches after "..." lines may look at in all: many "..." whose next
    // lines the output no longer has would otherwise each read the rest of it once for each of
    // those lines. Past it, each looks `nearby_lines` on.
    std::size_t after_dots = 4 * (rows + actual.size());
    while (x < rows && y < actual.size()) {
        if (golden.is_any_lines(gx + x)) {
            bool placed = false;
            for (std::size_t d = 1; !placed && d <= nearby_lines && x + d < rows; ++d) {
                if (golden.is_any_lines(gx + x + d)) break;
                const std::size_t reach = after_dots > 0 ? actual.size() : std::min(actual.size(), y + nearby_lines);
                for (std::size_t at = y; at < reach; ++at) {
                    after_dots -= std::min<std::size_t>(after_dots, 1);
                    if (golden.matches(gx + x + d, actual[at])) {
                        x += d;
                        y = at;
                        placed = true;
                        break;
                    }
                }
            }
            if (!placed) {
                ++x;
                continue;
            }
            pairs.emplace_back(x, y);
            ++x;
            ++y;
            continue;
        }
        bool found = false;
        for (std::size_t distance = 0; !found && distance <= nearby_lines; ++distance) {
            for (std::size_t i = 0; !found && i <= distance; ++i) {
                const std::size_t j = distance - i;
                if (x + i < rows && y + j < actual.size() && golden.matches(gx + x + i, actual[y + j])) {
                    x += i;
                    y += j;
                    found = true;
                }
            }
        }
        // Farther on, one side at a time: a block of lines added or removed puts everything after
        // it that many lines apart. As many lines looked at as the search above, for 64 skipped.
        for (std::size_t j = nearby_lines + 1; !found && j <= far_lines && y + j < actual.size(); ++j) {
            if (golden.matches(gx + x, actual[y + j])) {
                y += j;
                found = true;
            }
        }
        for (std::size_t i = nearby_lines + 1; !found && i <= far_lines && x + i < rows; ++i) {
            if (golden.is_any_lines(gx + x + i)) break;
            if (golden.matches(gx + x + i, actual[y])) {
                x += i;
                found = true;
            }
        }
        if (!found) {
            // Never past a "...": the lines after it may be any number of lines further on, and
            // a skip that ran over it would leave both texts out of step to their ends.
            std::size_t skip = 1;
            while (skip < nearby_lines && x + skip < rows && !golden.is_any_lines(gx + x + skip)) ++skip;
            x = std::min(rows, x + skip);
            y = std::min(actual.size(), y + skip);
            continue;
        }
        pairs.emplace_back(x, y);
        ++x;
        ++y;
    }
    return pairs;
}

// A run of cells past which aligning the changed middle of two texts is not worth its time.
constexpr std::size_t alignment_cells = 1 << 20;

// The cheapest alignment of golden lines with actual ones, where a line matched by its golden
// line costs nothing, one that a "..." stands for costs one, and a golden line dropped or an
// actual line written afresh costs two: a golden line the output still shows is matched, not
// swallowed by a "..." beside it.
std::vector<std::pair<std::size_t, std::size_t>> align_cheapest(GoldenLines& golden, std::size_t gx, std::size_t gend,
                                                                std::span<const std::string_view> actual) {
    const std::size_t golden_size = gend - gx;
    const std::size_t rows = golden_size + 1;
    const std::size_t cols = actual.size() + 1;
    std::vector<std::uint32_t> cost(rows * cols);
    std::vector<bool> matched(rows * cols, false);
    const auto at = [cols](std::size_t x, std::size_t y) { return x * cols + y; };
    for (std::size_t x = rows; x-- > 0;) {
        for (std::size_t y = cols; y-- > 0;) {
            const bool golden_left = x < golden_size;
            const bool actual_left = y < actual.size();
            std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
            if (!golden_left) {
                best = static_cast<std::uint32_t>(2 * (actual.size() - y));
            } else if (golden.is_any_lines(gx + x)) {
                best = cost[at(x + 1, y)];
                if (actual_left) best = std::min(best, cost[at(x, y + 1)] + 1);
            } else {
                best = cost[at(x + 1, y)] + 2;
                if (actual_left) {
                    best = std::min(best, cost[at(x, y + 1)] + 2);
                    if (golden.matches(gx + x, actual[y])) {
                        matched[at(x, y)] = true;
                        best = std::min(best, cost[at(x + 1, y + 1)]);
                    }
                }
            }
            cost[at(x, y)] = best;
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::size_t x = 0;
    std::size_t y = 0;
    while (x < golden_size || y < actual.size()) {
        const std::uint32_t here = cost[at(x, y)];
        if (x < golden_size && y < actual.size() && matched[at(x, y)] && cost[at(x + 1, y + 1)] == here) {
            pairs.emplace_back(x, y);
            ++x;
            ++y;
        } else if (x < golden_size && golden.is_any_lines(gx + x)) {
            if (cost[at(x + 1, y)] == here) {
                ++x;
            } else {
                ++y;
            }
        } else if (x < golden_size && cost[at(x + 1, y)] + 2 == here) {
            ++x;
        } else {
            ++y;
        }
    }
    return pairs;
}

// How many cells `with_gaps_aligned` may spend on all the gaps of one text together.
constexpr std::size_t gap_alignment_cells = 16 * alignment_cells;

// `pairs` from `align_nearby` with each stretch it skipped between two of them (and before the
// first, after the last) aligned at the least cost where it is small enough: a skip past a block
// of added lines would otherwise write the golden lines beside it afresh, losing their "[..]".
std::vector<std::pair<std::size_t, std::size_t>> with_gaps_aligned(
    GoldenLines& golden, std::size_t gx, std::size_t gend, std::span<const std::string_view> actual,
    const std::vector<std::pair<std::size_t, std::size_t>>& pairs) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t budget = gap_alignment_cells;
    std::size_t x = 0;
    std::size_t y = 0;
    const auto fill = [&](std::size_t to_x, std::size_t to_y) {
        if (to_x == x || to_y == y) return;
        const std::size_t cells = (to_x - x + 1) * (to_y - y + 1);
        if (cells > alignment_cells || cells > budget) return;
        budget -= cells;
        for (const auto& [px, py] : align_cheapest(golden, gx + x, gx + to_x, actual.subspan(y, to_y - y))) {
            out.emplace_back(x + px, y + py);
        }
    };
    for (const auto& [px, py] : pairs) {
        fill(px, py);
        out.emplace_back(px, py);
        x = px + 1;
        y = py + 1;
    }
    fill(gend - gx, actual.size());
    return out;
}

bool valid_name(std::string_view name) {
    if (name.size() < 3 || name.front() != '[' || name.back() != ']') return false;
    return std::all_of(name.begin() + 1, name.end() - 1,
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

}  // namespace

RunPaths RunPaths::of(const std::filesystem::path& tool) {
    RunPaths paths;
    if (auto tmp = runner::files::temp_dir()) paths.tmp = Placeholders::path_forms(*tmp);
    std::error_code no_cwd;
    const std::filesystem::path cwd = std::filesystem::current_path(no_cwd);
    if (!no_cwd) paths.cwd = Placeholders::path_forms(cwd);
    paths.root = Placeholders::path_forms(project_root());
    // A bare name runs as the program PATH finds, and prints as that path.
    const std::optional<std::filesystem::path> found = found_on_path(tool);
    paths.tool = Placeholders::path_forms(found ? *found : tool);
    return paths;
}

Placeholders Placeholders::of_run(const std::filesystem::path& home, const RunPaths& lasting,
                                  std::span<const OwnPlaceholder> own) {
    Placeholders placeholders;
    placeholders.paths.push_back({std::string{home_placeholder}, path_forms(home)});
    // Among paths of the same length the first is written. The temporary folder before the
    // working directory: a suite started in /tmp has not made it the tool's. The working directory
    // before the root: a suite started in the checkout (as when blessing from a shell) has the root
    // as its working directory, and a printed working directory must read back under CTest.
    placeholders.paths.push_back({std::string{tmp_placeholder}, lasting.tmp});
    placeholders.paths.push_back({std::string{cwd_placeholder}, lasting.cwd});
    placeholders.paths.push_back({std::string{root_placeholder}, lasting.root});
    placeholders.paths.push_back({std::string{tool_placeholder}, lasting.tool});
    placeholders.add_parent_steps();
    placeholders.own.assign(own.begin(), own.end());
    placeholders.ignore_case = path_names_ignore_case();
    return placeholders;
}

std::vector<std::string> Placeholders::path_forms(const std::filesystem::path& path) {
    std::vector<std::string> forms;
    if (path.empty()) return forms;
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    const std::filesystem::path resolved =
        std::filesystem::weakly_canonical(absolute.empty() ? path : absolute, ignored);
    for (std::filesystem::path form : {path, absolute, resolved}) {
        // "/tmp/" prints as "/tmp" as often as not; a root would stand in every path.
        while (form.has_relative_path() && !form.has_filename()) form = form.parent_path();
        if (form.empty() || !form.has_relative_path()) continue;
        for (std::string text : {runner::utf8_lossy(runner::path_utf8(form)), slash_path(form)}) {
            if (std::find(forms.begin(), forms.end(), text) == forms.end()) forms.push_back(std::move(text));
        }
    }
    for (std::string text : platform_path_forms(path)) {
        if (!text.empty() && std::find(forms.begin(), forms.end(), text) == forms.end()) {
            forms.push_back(std::move(text));
        }
    }
    return forms;
}

void Placeholders::add_parent_steps() {
    for (PathPlaceholder& path : paths) {
        const std::size_t count = path.forms.size();
        for (std::size_t i = 0; i < count; ++i) {
            const std::string form = path.forms[i];
            const std::size_t last = form.find_last_of("/\\");
            if (last == std::string::npos || last + 1 == form.size()) continue;
            const char separator = form[last];
            path.forms.push_back(form + separator + ".." + separator + form.substr(last + 1));
        }
    }
}

Placeholders Placeholders::stopping_when(StopCheck check) const {
    Placeholders bounded = *this;
    bounded.stop = std::move(check);
    return bounded;
}

std::string Placeholders::golden_line_of(std::string_view line) const {
    std::string text;
    append_line(text, redacted_line(line));
    return text;
}

std::variant<OwnPlaceholder, std::string> Placeholders::own_placeholder(std::string_view name,
                                                                        std::string_view pattern) const {
    const std::string shown{name};
    if (!valid_name(name)) {
        return "the placeholder `" + shown + "` is no name in brackets of capitals, digits and underscores";
    }
    const auto same_name = [&](const auto& placeholder) { return placeholder.name == name; };
    if (std::any_of(paths.begin(), paths.end(), same_name) || std::any_of(own.begin(), own.end(), same_name) ||
        name == cwd_placeholder) {
        return "the placeholder `" + shown + "` is taken";
    }
    auto compiled = compile_pattern(pattern);
    if (auto* error = std::get_if<std::string>(&compiled)) {
        return "the pattern `" + std::string{pattern} + "` of `" + shown + "` is not supported: " + *error;
    }
    auto program = std::make_shared<const MatchProgram>(std::move(std::get<MatchProgram>(compiled)));
    // A placeholder for nothing would be written between every two characters.
    if (matches_empty(*program)) {
        return "the pattern `" + std::string{pattern} + "` of `" + shown + "` matches the empty text";
    }
    return OwnPlaceholder{shown, std::move(program)};
}

std::vector<std::string_view> text_lines(std::string_view text) {
    Lines lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool Placeholders::line_matches(std::string_view golden, std::string_view actual) const {
    if (golden == any_lines) return false;
    ProgramRunner runner{&stop};
    LineScratch scratch;
    LineStore store;
    return compiled_matches(compile_line(golden, *this, store).in(store), actual, *this, runner, scratch);
}

bool Placeholders::text_matches(std::string_view golden_text, std::string_view actual_text) const {
    const Lines golden_lines = text_lines(golden_text);
    const Lines actual = text_lines(actual_text);
    GoldenLines golden{golden_lines, *this};
    return all_match(golden, actual);
}

std::string Placeholders::redacted_line(std::string_view line) const { return Redactor{*this}.line(line); }

std::string Placeholders::golden_form(std::string_view golden_text, std::string_view actual_text) const {
    const Lines golden_lines = text_lines(golden_text);
    const Lines actual = text_lines(actual_text);
    GoldenLines golden{golden_lines, *this};
    std::string out;
    if (all_match(golden, actual)) {
        for (const std::string_view line : golden_lines) append_line(out, line);
        return out;
    }
    // The lines that still match at either end need no alignment.
    std::size_t head = 0;
    while (head < golden.size() && head < actual.size() && golden.matches(head, actual[head])) ++head;
    std::size_t tail = 0;
    while (tail < golden.size() - head && tail < actual.size() - head &&
           golden.matches(golden.size() - 1 - tail, actual[actual.size() - 1 - tail])) {
        ++tail;
    }
    for (std::size_t i = 0; i < head; ++i) append_line(out, golden[i]);
    const std::size_t gend = golden.size() - tail;
    const std::span<const std::string_view> middle = std::span<const std::string_view>{actual}.subspan(
        head, actual.size() - head - tail);
    const std::size_t cells = (gend - head + 1) * (middle.size() + 1);
    const auto pairs = cells > alignment_cells
                           ? with_gaps_aligned(golden, head, gend, middle, align_nearby(golden, head, gend, middle))
                           : align_cheapest(golden, head, gend, middle);
    // The middle's golden lines, as a golden text of their own for the writer.
    GoldenLines middle_golden{std::span<const std::string_view>{golden_lines}.subspan(head, gend - head), *this};
    Redactor redactor{*this};
    write_aligned(middle_golden, middle, pairs, head > 0, tail > 0, redactor, out);
    for (std::size_t i = gend; i < golden.size(); ++i) append_line(out, golden[i]);
    return out;
}

std::string joined_lines(std::string_view text) {
    std::string joined;
    for (const std::string_view line : text_lines(text)) append_line(joined, line);
    return joined;
}

}  // namespace golden
