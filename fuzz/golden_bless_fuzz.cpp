// Bless, then run, on any output: bytes 1 and 2 of the input print the run's home and its
// temporary folder (after a blank, as a tool joins them), everything else is printed as it is.
// What blessing writes must match that output and the same output of a run with another home
// and another TMPDIR (set with a trailing slash). The input's part after a NUL is matched as a
// golden text of its own against the part before, which must end without a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "base/text.hpp"
#include "fuzz_support.hpp"
#include "scenario/stream_match.hpp"
#include "scenario/placeholders.hpp"

namespace {

struct Run {
    std::string home;
    std::string tmp;
    golden::Placeholders placeholders;
};

Run make_run(const std::string& tmp_as_set, const std::string& home) {
    Run run{home, tmp_as_set, {}};
    run.placeholders.paths = {{"[HOME]", golden::Placeholders::path_forms(home)},
                              {"[TMP]", golden::Placeholders::path_forms(tmp_as_set)}};
    run.placeholders.add_parent_steps();
    for (const auto& [name, pattern] : {std::pair{"[N]", "[0-9]+"}, std::pair{"[LEVEL]", "[A-Z]+"}}) {
        run.placeholders.own.push_back(
            std::get<golden::OwnPlaceholder>(run.placeholders.own_placeholder(name, pattern)));
    }
    return run;
}

std::string render(std::string_view input, const Run& run) {
    std::string text;
    for (const char c : input) {
        if (c == '\x01') {
            text += " " + run.home;
        } else if (c == '\x02') {
            text += " " + run.tmp + "/";
        } else {
            text += c;
        }
    }
    return runner::utf8_lossy(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Run a = make_run("/tmp/run-a", "/tmp/run-a/.tmpAbc123");
    static const Run b = make_run("/var/tmp/b/", "/var/tmp/b/.tmpXyz789");
    const std::string_view input = fuzz::bytes(data, size);
    const std::size_t nul = input.find('\0');
    const std::string_view shape = input.substr(0, nul);
    // An input that spells one run's folders or their names itself prints them in both runs: no
    // output of a tool.
    for (const std::string_view name : {"run-a", "tmp/b", ".tmpAbc123", ".tmpXyz789", "/../b"}) {
        if (shape.find(name) != std::string_view::npos) return 0;
    }

    const std::string output_a = render(shape, a);
    const std::string blessed = a.placeholders.golden_form("", output_a);
    if (!a.placeholders.text_matches(blessed, output_a)) fuzz::broken("a blessed file fails its own output");
    if (!b.placeholders.text_matches(blessed, render(shape, b))) {
        fuzz::broken("a blessed file fails the output of a run with another home");
    }
    if (nul != std::string_view::npos) {
        const std::string golden_text = runner::utf8_lossy(input.substr(nul + 1));
        const bool matched = a.placeholders.text_matches(golden_text, output_a);
        const std::string again = a.placeholders.golden_form(golden_text, output_a);
        if (!a.placeholders.text_matches(again, output_a)) fuzz::broken("a re-blessed file fails its output");
        if (matched && again != golden::joined_lines(golden_text)) fuzz::broken("a matching file was rewritten");
    }
    return 0;
}
