// What matching a whole output with placeholders costs, beside what reading the same text line
// by line costs (the floor): long lines, a JSON-like line with ten "[..]", 100k-line files with
// "..." blocks, each matching and not matching, and blessing's golden form. Prints figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <variant>

#include "scenario/placeholders.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the action three times and keeps the shortest time, the one least disturbed by other work.
template <class Action>
double best_ms(Action&& action) {
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        action();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// The floor: the text split into lines and every byte looked at once.
std::size_t read_floor(const std::string& text) {
    std::size_t sum = 0;
    for (const std::string_view line : golden::text_lines(text)) {
        for (const char c : line) sum += static_cast<unsigned char>(c);
    }
    return sum;
}

// Cleared by a row with a wrong answer and never set again; it decides the exit status.
bool all = true;
// Collects the floor's sums and is read at the end of main, so that the reading is not optimised
// away as unused.
std::size_t sink = 0;
// Only the rows whose title holds this text (the first argument), for profiling one of them.
std::string_view only;

// With no argument `only` is empty, and an empty text is found at position 0, so every row is
// chosen.
bool chosen(const char* what) { return std::string_view{what}.find(only) != std::string_view::npos; }

// Times the floor on `actual` alone, then the match on both texts. `matched` holds the last
// round's answer; a wrong one fails the run, but the figures are still printed and later rows
// still run.
void row(const char* what, const std::string& golden, const std::string& actual, bool expected,
         const golden::Placeholders& placeholders) {
    if (!chosen(what)) return;
    const double floor = best_ms([&] { sink += read_floor(actual); });
    bool matched = false;
    const double match = best_ms([&] { matched = placeholders.text_matches(golden, actual); });
    if (matched != expected) {
        std::printf("  WRONG ANSWER for %s\n", what);
        all = false;
    }
    std::printf("  %-52s %9.2f ms  floor %7.2f ms  x%6.1f  (%zu bytes)\n", what, match, floor,
                floor > 0 ? match / floor : 0.0, actual.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) only = argv[1];
    golden::Placeholders placeholders;
    // The home's path begins with /tmp, so `/tmp/.tmpAbc123/x` holds a value of both [HOME] and
    // [TMP].
    placeholders.paths = {{"[HOME]", {"/tmp/.tmpAbc123"}}, {"[TMP]", {"/tmp"}}, {"[ROOT]", {"/work/project"}}};
    placeholders.own.push_back(
        std::get<golden::OwnPlaceholder>(placeholders.own_placeholder("[TIME]", "[0-9]{2}:[0-9]{2}:[0-9]{2}")));
    placeholders.own.push_back(
        std::get<golden::OwnPlaceholder>(placeholders.own_placeholder("[W]", "[a-z]+")));

    std::printf("matching, best of 3 (floor: reading the output line by line)\n");
    // Long lines.
    const std::string xs(80 * 1024, 'x');
    // The literal x fits at each of the 81,920 places, but the line has no y, so no choice for the
    // holes succeeds.
    row("80 KB line of x, [..]x[..]y (no match)", "[..]x[..]y\n", xs + "\n", false, placeholders);
    row("80 KB line of blanks, [..] [..] done (no match)", "[..] [..] done\n", std::string(80 * 1024, ' ') + "\n",
        false, placeholders);
    row("80 KB line of letters, [W] (match)", "[W]\n", std::string(80 * 1024, 'q') + "\n", true, placeholders);
    std::string homes;
    while (homes.size() < 80 * 1024) homes += " /tmp/.tmpAbc123/x";
    std::string homes_golden;
    while (homes_golden.size() < homes.size()) homes_golden += " [HOME]/x";
    homes_golden.resize(std::min(homes_golden.size(), homes_golden.size()));
    // The 18-byte piece is repeated 4,552 times, so [HOME]/x fits at as many places, but only the
    // last reaches the end of the line.
    row("80 KB line of homes, [..][HOME]/x (match)", "[..][HOME]/x\n", homes + "\n", true, placeholders);

    // A JSON-like line with ten "[..]".
    std::string json = "[";
    std::string json_golden = "[";
    for (int i = 0; json.size() < 80 * 1024; ++i) {
        const std::string n = std::to_string(i);
        // 1 + 81920 / 40 / 10 is 205, so records 0, 205, 410 and so on get two [..] each; the
        // others are copied literally.
        const bool hole = i % (1 + 80 * 1024 / 40 / 10) == 0;
        json += "{\"id\":" + n + ",\"at\":\"12:00:0" + std::to_string(i % 10) + "\",\"ok\":true},";
        json_golden += hole ? "{\"id\":[..],\"at\":\"[..]\",\"ok\":true}," : "{\"id\":" + n + ",\"at\":\"12:00:0" +
                                                                              std::to_string(i % 10) + "\",\"ok\":true},";
    }
    json += "]";
    json_golden += "]";
    std::size_t holes = 0;
    for (std::size_t at = json_golden.find("[..]"); at != std::string::npos; at = json_golden.find("[..]", at + 1)) {
        ++holes;
    }
    std::printf("  (the JSON-like line has %zu [..])\n", holes);
    row("80 KB JSON-like line with [..] fields (match)", json_golden + "\n", json + "\n", true, placeholders);
    std::string json_changed = json;
    // The tenth byte from the end is the k of the last "ok", so the texts agree for nearly the
    // whole line.
    json_changed[json_changed.size() - 10] = 'X';
    row("80 KB JSON-like line with [..] fields (no match)", json_golden + "\n", json_changed + "\n", false,
        placeholders);

    // 100k-line files with blocks.
    constexpr int lines = 100000;
    std::string golden_text;
    std::string actual;
    for (int line = 0; line < lines; ++line) {
        const std::string n = std::to_string(line);
        if (line % 25000 == 12500) {
            golden_text += "...\n";
            actual += "noise " + n + "\n";
            continue;
        }
        golden_text += "created [HOME]/.nqr/item" + n + " in [..] ms at [TIME]\n";
        actual += "created /tmp/.tmpAbc123/.nqr/item" + n + " in " + std::to_string(line % 97) + " ms at 10:11:12\n";
    }
    row("100k lines, a path, [..] and [TIME] each, 4 blocks (match)", golden_text, actual, true, placeholders);
    std::string changed = actual;
    // Old and new text are both 12 bytes, so the size stays the same. The line lies between the
    // second and third "...".
    changed.replace(changed.find("item60001 in"), 12, "item60001 at");
    row("100k lines, 4 blocks, one line changed (no match)", golden_text, changed, false, placeholders);
    // The 300 `line [..]` lines fit nearly anywhere in the output, but `absent` is nowhere in it,
    // so a place can look right for 300 lines before it fails.
    std::string block = "start\n...\n";
    for (int i = 0; i < 300; ++i) block += "line [..]\n";
    block += "absent\n...\nend\n";
    std::string many = "start\n";
    for (int i = 0; i < lines; ++i) many += "line " + std::to_string(i) + "\n";
    many += "end\n";
    row("100k lines, a 300-line block that finds no place", block, many, false, placeholders);

    std::printf("blessing's golden form, best of 3\n");
    // Shows only the time and the form's size; the form's content is not checked, so these rows
    // cannot fail the run.
    const auto form_row = [&](const char* what, const std::string& golden, const std::string& output) {
        if (!chosen(what)) return;
        std::size_t form_size = 0;
        const double form = best_ms([&] { form_size = placeholders.golden_form(golden, output).size(); });
        std::printf("  %-52s %9.2f ms  (%zu bytes)\n", what, form, form_size);
    };
    form_row("100k lines, 4 blocks, one line changed (form)", golden_text, changed);
    form_row("100k lines written afresh (form)", "", actual);
    // Many "..." whose next lines the output no longer has.
    std::string dots_golden;
    std::string dots;
    for (int line = 0; line < lines; ++line) {
        const std::string n = std::to_string(line);
        // Of each 40 lines the first 30 are gone from the output: after the "..." at 40 come `gone
        // 40` to `gone 69`, then `item 70` to `item 79`, which the output still has.
        if (line % 40 == 0) dots_golden += "...\n";
        dots_golden += line % 40 < 30 ? "gone " + n + "\n" : "item " + n + " took [..] ms\n";
        dots += "item " + n + " took 4 ms\n";
    }
    form_row("100k lines, 2,500 ... whose next lines are gone (form)", dots_golden, dots);
    return all && sink != 1 ? 0 : 1;
}
