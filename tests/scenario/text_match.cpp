#include "scenario/text_match.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>

namespace golden {
namespace {

constexpr std::string_view any_run = "[..]";
constexpr std::string_view any_lines = "...";

// Characters that continue a path or a name: a path next to one of them is part of a longer one
// (the temporary folder "/build" inside "!**/build" or "/buildbot").
bool path_char(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return std::string_view{"_-.~*?!@+%$#/\\"}.find(ch) != std::string_view::npos;
}

bool boundary_before(std::string_view line, std::size_t at) { return at == 0 || !path_char(line[at - 1]); }

// A separator goes on into the folder ("[HOME]/.nqr"); a full stop ends a sentence when no name
// follows it.
bool boundary_after(std::string_view line, std::size_t at) {
    if (at == line.size()) return true;
    const char ch = line[at];
    if (ch == '/' || ch == '\\' || !path_char(ch)) return true;
    return ch == '.' && (at + 1 == line.size() || !path_char(line[at + 1]));
}

// The length of `form` at `at` in `line` when it stands there as a whole path.
std::optional<std::size_t> path_at(std::string_view line, std::size_t at, std::string_view form) {
    if (form.empty() || !line.substr(at).starts_with(form)) return std::nullopt;
    if (!boundary_before(line, at) || !boundary_after(line, at + form.size())) return std::nullopt;
    return form.size();
}

// The length of what `own`'s pattern matches at `at`, as the pattern's own search finds it.
std::optional<std::size_t> own_at(std::string_view line, std::size_t at, const OwnPlaceholder& own) {
    std::cmatch found;
    // What stands before `at` is there for "\b" and "^" to see, as in the search that blessing makes.
    auto flags = std::regex_constants::match_continuous;
    if (at > 0) flags |= std::regex_constants::match_prev_avail;
    if (!std::regex_search(line.data() + at, line.data() + line.size(), found, own.pattern, flags)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found.length(0));
}

struct Token {
    enum Kind { literal, any, path, own } kind;
    std::string_view text;  // literal
    std::size_t index = 0;  // path, own
};

// A golden line as literal text and placeholders; a bracket that names none is literal.
std::vector<Token> tokens_of(std::string_view line, const Placeholders& placeholders) {
    std::vector<Token> tokens;
    std::size_t literal_start = 0;
    const auto end_literal = [&](std::size_t at) {
        if (at > literal_start) tokens.push_back({Token::literal, line.substr(literal_start, at - literal_start)});
    };
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t close = line[at] == '[' ? line.find(']', at) : std::string_view::npos;
        if (close == std::string_view::npos) {
            ++at;
            continue;
        }
        const std::string_view name = line.substr(at, close + 1 - at);
        std::optional<Token> token;
        if (name == any_run) token = Token{Token::any, {}};
        for (std::size_t i = 0; !token && i < placeholders.paths.size(); ++i) {
            if (placeholders.paths[i].name == name) token = Token{Token::path, {}, i};
        }
        for (std::size_t i = 0; !token && i < placeholders.own.size(); ++i) {
            if (placeholders.own[i].name == name) token = Token{Token::own, {}, i};
        }
        if (!token) {
            ++at;
            continue;
        }
        end_literal(at);
        tokens.push_back(*token);
        at = close + 1;
        literal_start = at;
    }
    end_literal(line.size());
    return tokens;
}

class LineMatcher {
public:
    LineMatcher(const std::vector<Token>& tokens, std::string_view line, const Placeholders& placeholders)
        : tokens_(tokens), line_(line), placeholders_(placeholders),
          failed_((tokens.size() + 1) * (line.size() + 1), false) {}

    bool from(std::size_t token, std::size_t at) {
        if (token == tokens_.size()) return at == line_.size();
        // Each state is tried once: a line of many "[..]" costs its length times their number.
        std::vector<bool>::reference failed = failed_[token * (line_.size() + 1) + at];
        if (failed) return false;
        if (step(token, at)) return true;
        failed = true;
        return false;
    }

private:
    bool step(std::size_t token, std::size_t at) {
        const Token& t = tokens_[token];
        switch (t.kind) {
            case Token::literal:
                return line_.substr(at).starts_with(t.text) && from(token + 1, at + t.text.size());
            case Token::any:
                if (token + 1 == tokens_.size()) return true;
                for (std::size_t end = at; end <= line_.size(); ++end) {
                    if (from(token + 1, end)) return true;
                }
                return false;
            case Token::path:
                for (const std::string& form : placeholders_.paths[t.index].forms) {
                    if (const auto length = path_at(line_, at, form); length && from(token + 1, at + *length)) {
                        return true;
                    }
                }
                return false;
            case Token::own: {
                const auto length = own_at(line_, at, placeholders_.own[t.index]);
                return length && from(token + 1, at + *length);
            }
        }
        return false;
    }

    const std::vector<Token>& tokens_;
    std::string_view line_;
    const Placeholders& placeholders_;
    std::vector<bool> failed_;
};

using Lines = std::vector<std::string_view>;

bool tokens_match(const std::vector<Token>& tokens, std::string_view golden, std::string_view actual,
                  const Placeholders& placeholders) {
    return golden == actual || LineMatcher{tokens, actual, placeholders}.from(0, 0);
}

bool block_matches(std::span<const std::string_view> golden, std::span<const std::string_view> actual,
                   const Placeholders& placeholders) {
    for (std::size_t i = 0; i < golden.size(); ++i) {
        if (!line_matches(golden[i], actual[i], placeholders)) return false;
    }
    return true;
}

// A run of cells past which aligning the changed middle of two texts is not worth its time;
// the rest is then written afresh.
constexpr std::size_t alignment_cells = 1 << 20;

void append_line(std::string& text, std::string_view line) {
    text += line;
    text += '\n';
}

// Lines between two that still match, where the golden text's lines no longer do: the actual
// lines written afresh. A "..." among the golden lines is kept, standing for the actual lines
// that its golden neighbours in the gap stood beside: as many are written afresh before it as
// there were golden lines before it, and likewise after.
void write_gap(std::span<const std::string_view> golden, std::span<const std::string_view> actual,
               const Placeholders& placeholders, std::string& out) {
    const auto first = std::find(golden.begin(), golden.end(), any_lines);
    if (first == golden.end()) {
        for (const std::string_view line : actual) append_line(out, redacted_line(line, placeholders));
        return;
    }
    const auto last = std::find(golden.rbegin(), golden.rend(), any_lines);
    const auto before = static_cast<std::size_t>(first - golden.begin());
    const auto after = static_cast<std::size_t>(last - golden.rbegin());
    const std::size_t written_before = std::min(before, actual.size());
    const std::size_t written_after = std::min(after, actual.size() - written_before);
    for (const std::string_view line : actual.first(written_before)) append_line(out, redacted_line(line, placeholders));
    append_line(out, any_lines);
    for (const std::string_view line : actual.last(written_after)) append_line(out, redacted_line(line, placeholders));
}

// How far apart, in lines on both sides together, `align_nearby` looks for two that match again.
constexpr std::size_t nearby_lines = 64;

// An alignment for texts too long for the cheapest one: line by line, and after a change the
// nearest pair of lines that match again within `nearby_lines`, or that many lines on.
void align_nearby(std::span<const std::string_view> golden, std::span<const std::string_view> actual,
                  const Placeholders& placeholders, std::string& out) {
    std::vector<std::vector<Token>> tokens;
    tokens.reserve(golden.size());
    for (const std::string_view line : golden) tokens.push_back(tokens_of(line, placeholders));
    const auto pair = [&](std::size_t x, std::size_t y) {
        return golden[x] != any_lines && tokens_match(tokens[x], golden[x], actual[y], placeholders);
    };
    std::size_t x = 0;
    std::size_t y = 0;
    std::size_t gap_x = 0;
    std::size_t gap_y = 0;
    while (x < golden.size() && y < actual.size()) {
        bool found = false;
        for (std::size_t distance = 0; !found && distance <= nearby_lines; ++distance) {
            for (std::size_t i = 0; !found && i <= distance; ++i) {
                const std::size_t j = distance - i;
                if (x + i < golden.size() && y + j < actual.size() && pair(x + i, y + j)) {
                    x += i;
                    y += j;
                    found = true;
                }
            }
        }
        if (!found) {
            x = std::min(golden.size(), x + nearby_lines);
            y = std::min(actual.size(), y + nearby_lines);
            continue;
        }
        write_gap(golden.subspan(gap_x, x - gap_x), actual.subspan(gap_y, y - gap_y), placeholders, out);
        append_line(out, golden[x]);
        gap_x = ++x;
        gap_y = ++y;
    }
    write_gap(golden.subspan(gap_x), actual.subspan(gap_y), placeholders, out);
}

// The changed middle of `golden_form`: the alignment of golden lines with actual ones that
// changes the fewest lines, where a line matched by its golden line or stood for by "..." costs
// nothing, and a golden line dropped or an actual line written afresh costs one; the lines
// between matched ones are then written as `write_gap` does.
void align_middle(std::span<const std::string_view> golden, std::span<const std::string_view> actual,
                  const Placeholders& placeholders, std::string& out) {
    const std::size_t rows = golden.size() + 1;
    const std::size_t cols = actual.size() + 1;
    if (rows * cols > alignment_cells) {
        align_nearby(golden, actual, placeholders, out);
        return;
    }
    // cost[x][y]: the fewest changed lines aligning golden[x..] with actual[y..]; matched[x][y]:
    // whether golden[x] matches actual[y].
    std::vector<std::uint32_t> cost(rows * cols);
    std::vector<bool> matched(rows * cols, false);
    // Each golden line is read into its parts once, not once for every line it is tried on.
    std::vector<std::vector<Token>> tokens;
    tokens.reserve(golden.size());
    for (const std::string_view line : golden) tokens.push_back(tokens_of(line, placeholders));
    const auto at = [cols](std::size_t x, std::size_t y) { return x * cols + y; };
    for (std::size_t x = rows; x-- > 0;) {
        for (std::size_t y = cols; y-- > 0;) {
            const bool golden_left = x < golden.size();
            const bool actual_left = y < actual.size();
            std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
            if (!golden_left) {
                best = static_cast<std::uint32_t>(actual.size() - y);
            } else if (golden[x] == any_lines) {
                best = cost[at(x + 1, y)];
                if (actual_left) best = std::min(best, cost[at(x, y + 1)]);
            } else {
                best = cost[at(x + 1, y)] + 1;
                if (actual_left) {
                    best = std::min(best, cost[at(x, y + 1)] + 1);
                    if (tokens_match(tokens[x], golden[x], actual[y], placeholders)) {
                        matched[at(x, y)] = true;
                        best = std::min(best, cost[at(x + 1, y + 1)]);
                    }
                }
            }
            cost[at(x, y)] = best;
        }
    }
    // Along the cheapest alignment, each matched pair closes the gap before it.
    std::size_t x = 0;
    std::size_t y = 0;
    std::size_t gap_x = 0;
    std::size_t gap_y = 0;
    while (x < golden.size() || y < actual.size()) {
        const std::uint32_t here = cost[at(x, y)];
        if (x < golden.size() && y < actual.size() && matched[at(x, y)] && cost[at(x + 1, y + 1)] == here) {
            write_gap(golden.subspan(gap_x, x - gap_x), actual.subspan(gap_y, y - gap_y), placeholders, out);
            append_line(out, golden[x]);
            gap_x = ++x;
            gap_y = ++y;
        } else if (x < golden.size() && cost[at(x + 1, y)] + (golden[x] == any_lines ? 0 : 1) == here) {
            ++x;
        } else {
            ++y;
        }
    }
    write_gap(golden.subspan(gap_x), actual.subspan(gap_y), placeholders, out);
}

bool valid_name(std::string_view name) {
    if (name.size() < 3 || name.front() != '[' || name.back() != ']') return false;
    return std::all_of(name.begin() + 1, name.end() - 1,
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

}  // namespace

std::variant<OwnPlaceholder, std::string> own_placeholder(std::string_view name, std::string_view pattern,
                                                          const Placeholders& taken) {
    const std::string shown{name};
    if (!valid_name(name)) {
        return "the placeholder `" + shown + "` is no name in brackets of capitals, digits and underscores";
    }
    const auto same_name = [&](const auto& placeholder) { return placeholder.name == name; };
    if (std::any_of(taken.paths.begin(), taken.paths.end(), same_name) ||
        std::any_of(taken.own.begin(), taken.own.end(), same_name)) {
        return "the placeholder `" + shown + "` is taken";
    }
    OwnPlaceholder own{shown, {}};
    try {
        own.pattern = std::regex{pattern.begin(), pattern.end(), std::regex::ECMAScript};
    } catch (const std::regex_error& error) {
        return "the pattern `" + std::string{pattern} + "` of `" + shown + "` is no regular expression: " + error.what();
    }
    // A placeholder for nothing would be written between every two characters.
    if (std::regex_match("", own.pattern)) {
        return "the pattern `" + std::string{pattern} + "` of `" + shown + "` matches the empty text";
    }
    return own;
}

std::vector<std::string_view> text_lines(std::string_view text) {
    Lines lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool line_matches(std::string_view golden, std::string_view actual, const Placeholders& placeholders) {
    return golden == actual || tokens_match(tokens_of(golden, placeholders), golden, actual, placeholders);
}

bool text_matches(std::string_view golden_text, std::string_view actual_text, const Placeholders& placeholders) {
    const Lines golden = text_lines(golden_text);
    const Lines actual = text_lines(actual_text);
    // The golden lines between "..." lines as blocks: the first stands at the start, the last at
    // the end, and each between at the first place after its predecessor where it matches;
    // since "..." takes any number of lines, a match at a later place cannot succeed where the
    // first one fails.
    std::vector<std::span<const std::string_view>> blocks;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= golden.size(); ++i) {
        if (i == golden.size() || golden[i] == any_lines) {
            blocks.emplace_back(golden.data() + begin, i - begin);
            begin = i + 1;
        }
    }
    const std::span<const std::string_view> all{actual};
    if (blocks.size() == 1) return golden.size() == actual.size() && block_matches(golden, all, placeholders);
    const auto first = blocks.front();
    if (first.size() > actual.size() || !block_matches(first, all.first(first.size()), placeholders)) return false;
    std::size_t next = first.size();
    for (std::size_t b = 1; b + 1 < blocks.size(); ++b) {
        const auto block = blocks[b];
        bool placed = false;
        for (std::size_t at = next; !placed && at + block.size() <= actual.size(); ++at) {
            if (block_matches(block, all.subspan(at, block.size()), placeholders)) {
                next = at + block.size();
                placed = true;
            }
        }
        if (!placed) return false;
    }
    const auto last = blocks.back();
    return actual.size() >= next + last.size() &&
           block_matches(last, all.last(last.size()), placeholders);
}

std::string redacted_line(std::string_view line, const Placeholders& placeholders) {
    // Every form with its placeholder, the longest first: the home inside the temporary folder
    // is "[HOME]", not "[TMP]/.tmpAbc123".
    std::vector<std::pair<std::string_view, std::string_view>> forms;
    for (const PathPlaceholder& path : placeholders.paths) {
        for (const std::string& form : path.forms) {
            if (!form.empty()) forms.emplace_back(form, path.name);
        }
    }
    std::stable_sort(forms.begin(), forms.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    std::string text;
    for (std::size_t at = 0; at < line.size();) {
        const auto found = std::find_if(forms.begin(), forms.end(),
                                        [&](const auto& form) { return path_at(line, at, form.first).has_value(); });
        if (found == forms.end()) {
            text += line[at++];
            continue;
        }
        text += found->second;
        at += found->first.size();
    }
    for (const OwnPlaceholder& own : placeholders.own) {
        // A name holds no "$", so it stands for itself as the replacement.
        text = std::regex_replace(text, own.pattern, own.name);
    }
    return text;
}

std::string golden_form(std::string_view golden_text, std::string_view actual_text, const Placeholders& placeholders) {
    const Lines golden = text_lines(golden_text);
    const Lines actual = text_lines(actual_text);
    if (text_matches(golden_text, actual_text, placeholders)) return joined_lines(golden_text);
    // The lines that still match at either end need no alignment.
    std::size_t head = 0;
    while (head < golden.size() && head < actual.size() && golden[head] != any_lines &&
           line_matches(golden[head], actual[head], placeholders)) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < golden.size() - head && tail < actual.size() - head) {
        const std::string_view g = golden[golden.size() - 1 - tail];
        if (g == any_lines || !line_matches(g, actual[actual.size() - 1 - tail], placeholders)) break;
        ++tail;
    }
    std::string out;
    for (std::size_t i = 0; i < head; ++i) append_line(out, golden[i]);
    const std::span<const std::string_view> golden_lines{golden};
    const std::span<const std::string_view> actual_lines{actual};
    align_middle(golden_lines.subspan(head, golden.size() - head - tail),
                 actual_lines.subspan(head, actual.size() - head - tail), placeholders, out);
    for (std::size_t i = golden.size() - tail; i < golden.size(); ++i) append_line(out, golden[i]);
    return out;
}

std::string joined_lines(std::string_view text) {
    std::string joined;
    for (const std::string_view line : text_lines(text)) append_line(joined, line);
    return joined;
}

}  // namespace golden
