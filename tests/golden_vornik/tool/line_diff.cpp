#include "tool/line_diff.hpp"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "base/text.hpp"

namespace golden {
namespace {

using Lines = std::vector<std::string_view>;

enum class Edit : std::uint8_t { same, removed, added };

// The edit script between the middles that differ, by longest common subsequence; past a size
// where the table would be too large, everything removed and then everything added.
std::vector<Edit> middle_edits(std::span<const std::string_view> from, std::span<const std::string_view> to) {
    std::vector<Edit> edits;
    const std::size_t n = from.size();
    const std::size_t m = to.size();
    constexpr std::size_t max_cells = 4'000'000;
    if (n != 0 && m != 0 && (n + 1) * (m + 1) <= max_cells) {
        // common[i][j]: the longest common subsequence of from[i..] and to[j..].
        std::vector<std::uint32_t> common((n + 1) * (m + 1), 0);
        const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return common[i * (m + 1) + j]; };
        for (std::size_t i = n; i-- > 0;) {
            for (std::size_t j = m; j-- > 0;) {
                at(i, j) = from[i] == to[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
            }
        }
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < n && j < m) {
            if (from[i] == to[j]) {
                edits.push_back(Edit::same);
                ++i;
                ++j;
            } else if (at(i + 1, j) >= at(i, j + 1)) {
                edits.push_back(Edit::removed);
                ++i;
            } else {
                edits.push_back(Edit::added);
                ++j;
            }
        }
        edits.insert(edits.end(), n - i, Edit::removed);
        edits.insert(edits.end(), m - j, Edit::added);
        return edits;
    }
    edits.insert(edits.end(), n, Edit::removed);
    edits.insert(edits.end(), m, Edit::added);
    return edits;
}

// The whole edit script: the common head and tail as they are, the middle between them compared.
std::vector<Edit> edit_script(const Lines& from, const Lines& to) {
    std::size_t head = 0;
    while (head < from.size() && head < to.size() && from[head] == to[head]) ++head;
    std::size_t tail = 0;
    while (tail < from.size() - head && tail < to.size() - head &&
           from[from.size() - 1 - tail] == to[to.size() - 1 - tail]) {
        ++tail;
    }
    std::vector<Edit> edits(head, Edit::same);
    const std::vector<Edit> middle = middle_edits(std::span{from}.subspan(head, from.size() - head - tail),
                                                  std::span{to}.subspan(head, to.size() - head - tail));
    edits.insert(edits.end(), middle.begin(), middle.end());
    edits.insert(edits.end(), tail, Edit::same);
    return edits;
}

// Where each edit's lines stand on either side, and after the last edit the sides' ends.
std::vector<std::pair<std::size_t, std::size_t>> positions_of(const std::vector<Edit>& edits) {
    std::vector<std::pair<std::size_t, std::size_t>> positions;
    positions.reserve(edits.size() + 1);
    std::size_t i = 0;
    std::size_t j = 0;
    for (const Edit edit : edits) {
        positions.emplace_back(i, j);
        if (edit != Edit::added) ++i;
        if (edit != Edit::removed) ++j;
    }
    positions.emplace_back(i, j);
    return positions;
}

// The end of the hunk whose first change is at `first_change`: it takes `context` lines after
// its last change, and takes in the next change when no more than twice that many unchanged
// lines stand between them.
std::size_t hunk_end(const std::vector<Edit>& edits, std::size_t first_change, std::size_t context) {
    std::size_t last_change = first_change;
    for (std::size_t k = first_change + 1; k < edits.size();) {
        if (edits[k] != Edit::same) {
            last_change = k++;
            continue;
        }
        std::size_t run_end = k;
        while (run_end < edits.size() && edits[run_end] == Edit::same) ++run_end;
        if (run_end == edits.size() || run_end - k > 2 * context) break;
        k = run_end;
    }
    return std::min(last_change + 1 + context, edits.size());
}

std::string range(std::size_t first, std::size_t count) {
    return std::to_string(count == 0 ? first : first + 1) + ',' + std::to_string(count);
}

// One line of a diff, its control characters escaped as in the stream lines, so that a "\r"
// that differs stays visible.
std::string diff_line(char sign, std::string_view line) {
    std::string text(1, sign);
    const bool ends = !line.empty() && line.back() == '\n';
    if (ends) line.remove_suffix(1);
    runner::append_control_escaped(text, runner::utf8_lossy(line));
    text += '\n';
    if (!ends) text += "\\ no line break at the end\n";
    return text;
}

// A side's start that is compared: all of it when it is whole and within `compared`, else up
// to its last line break within that.
std::string_view compared_head(std::string_view side, std::uint64_t total, std::size_t compared) {
    if (side.size() <= compared && side.size() == total) return side;
    const std::size_t end = std::min(side.size(), compared);
    const std::size_t line_end = end == 0 ? std::string_view::npos : side.rfind('\n', end - 1);
    return side.substr(0, line_end == std::string_view::npos ? end : line_end + 1);
}

std::string compared_part(std::string_view name, std::size_t part, std::uint64_t total) {
    return "  [compared line by line: the first " + std::to_string(part) + " of the " + std::to_string(total) +
           " bytes of " + std::string{name} + "]\n";
}

}  // namespace

std::string line_diff(std::string_view expected, std::string_view actual, std::size_t context) {
    const Lines from = split_lines(expected);
    const Lines to = split_lines(actual);
    const std::vector<Edit> edits = edit_script(from, to);
    const auto positions = positions_of(edits);
    std::string text;
    for (std::size_t at = 0; at < edits.size();) {
        while (at < edits.size() && edits[at] == Edit::same) ++at;
        if (at == edits.size()) break;
        const std::size_t begin = at - std::min(at, context);
        const std::size_t end = hunk_end(edits, at, context);
        const auto [from_first, to_first] = positions[begin];
        const auto [from_last, to_last] = positions[end];
        text += "@@ -" + range(from_first, from_last - from_first) + " +" + range(to_first, to_last - to_first) + " @@\n";
        for (std::size_t k = begin; k < end; ++k) {
            const auto [i, j] = positions[k];
            switch (edits[k]) {
                case Edit::same: text += diff_line(' ', from[i]); break;
                case Edit::removed: text += diff_line('-', from[i]); break;
                case Edit::added: text += diff_line('+', to[j]); break;
            }
        }
        at = end;
    }
    return text;
}

std::string_view whole_lines_within(std::string_view text, std::size_t bound) {
    if (text.size() <= bound) return text;
    const std::size_t line_end = text.rfind('\n', bound - 1);
    return text.substr(0, line_end == std::string_view::npos ? bound : line_end + 1);
}

std::string bounded_line_diff(std::string_view expected, std::string_view actual, std::uint64_t actual_total,
                              const DiffOptions& options) {
    // Comparing a flood line by line would cost memory in proportion to it.
    const std::string_view expected_head = compared_head(expected, expected.size(), options.compared);
    const std::string_view actual_head = compared_head(actual, actual_total, options.compared);
    const std::string diff = line_diff(expected_head, actual_head, options.context);
    std::size_t shown_size = diff.size();
    if (shown_size > options.shown) {
        const std::size_t line_end = options.shown == 0 ? std::string::npos : diff.rfind('\n', options.shown - 1);
        shown_size = line_end == std::string::npos ? 0 : line_end + 1;
    }
    std::string text = diff.substr(0, shown_size);
    if (shown_size < diff.size()) text += left_out_line(diff.size() - shown_size);
    if (expected_head.size() != expected.size()) {
        text += compared_part("the golden file", expected_head.size(), expected.size());
    }
    if (actual_head.size() != actual_total) text += compared_part("the output", actual_head.size(), actual_total);
    return text;
}

Lines split_lines(std::string_view text) {
    Lines lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size() - 1);
        lines.push_back(text.substr(0, end + 1));
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string left_out_line(std::uint64_t count) {
    return "  [" + std::to_string(count) + (count == 1 ? " byte" : " bytes") + " left out]\n";
}

}  // namespace golden
