// What matching a whole output with placeholders costs: a large output that matches, one that
// does not (the diff and blessing's golden form), and "..." taking most of it. Prints figures.
#include <chrono>
#include <cstdio>
#include <string>
#include <variant>

#include "scenario/text_match.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The least of five rounds, since other load on the machine can only add time. The action runs
// five times, so it must be repeatable.
template <class Action>
double best_ms(Action&& action) {
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        action();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main() {
    golden::Placeholders placeholders;
    placeholders.paths = {{"[HOME]", {"/tmp/.tmpAbc123"}}, {"[TMP]", {"/tmp"}}, {"[ROOT]", {"/work/project"}}};
    // std::get throws if own_placeholder returned the variant's other alternative, so a rejected
    // pattern ends the program before anything is measured.
    placeholders.own.push_back(
        std::get<golden::OwnPlaceholder>(golden::own_placeholder("[TIME]", "[0-9]{2}:[0-9]{2}:[0-9]{2}", placeholders)));
    constexpr int lines = 10000;
    std::string golden_text;
    std::string actual;
    std::string changed;
    for (int line = 0; line < lines; ++line) {
        const std::string n = std::to_string(line);
        golden_text += "created [HOME]/.nqr/item" + n + " in [..] ms\n";
        actual += "created /tmp/.tmpAbc123/.nqr/item" + n + " in " + std::to_string(line % 97) + " ms\n";
        changed += line % 100 == 0 ? "removed /tmp/.tmpAbc123/.nqr/item" + n + "\n"
                                   : "created /tmp/.tmpAbc123/.nqr/item" + n + " in 3 ms\n";
    }
    const std::string timed = "start at [TIME]\n...\ndone\n";
    // The "..." has to span all 10,000 lines between the first and the last.
    const std::string timed_actual = "start at 10:11:12\n" + actual + "done\n";
    bool all = true;
    // The call stands before "&& all", so an earlier mismatch cannot skip the work being timed.
    const double match = best_ms([&] { all = golden::text_matches(golden_text, actual, placeholders) && all; });
    std::size_t form_size = 0;
    const double form = best_ms([&] { form_size = golden::golden_form(golden_text, changed, placeholders).size(); });
    const double any = best_ms([&] { all = golden::text_matches(timed, timed_actual, placeholders) && all; });
    std::printf("%d lines, %zu bytes of output\n", lines, actual.size());
    // Milliseconds to lines per second: 10,000 lines in 20 ms are 500,000.
    std::printf("  match, a path and [..] on every line:  %8.2f ms  (%.0f lines/s)\n", match, lines / match * 1000);
    std::printf("  golden form, every 100th line changed: %8.2f ms  (%zu bytes)\n", form, form_size);
    std::printf("  [TIME] then ... over every line:       %8.2f ms\n", any);
    return all ? 0 : 1;
}
