// Case files on any bytes: parsing never fails but with a place inside the text, and blessing a
// case in place gives a file that parses back to the steps and outputs it was given, with every
// byte outside the steps' bodies kept.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/text.hpp"
#include "fuzz_support.hpp"
#include "scenario/case_blessing.hpp"
#include "scenario/case_file.hpp"

namespace {

std::size_t line_count(std::string_view text) {
    std::size_t lines = 1;
    for (const char ch : text) lines += ch == '\n' ? 1 : 0;
    return lines;
}

// The lines of `text` as a golden form holds them: each ended by a line feed, none ending in a
// carriage return (a case file's lines never do).
std::string golden_form_of(std::string_view text) {
    std::string form;
    std::string line;
    for (const char ch : text) {
        if (ch != '\n') {
            line += ch;
            continue;
        }
        while (!line.empty() && line.back() == '\r') line.pop_back();
        form += line + "\n";
        line.clear();
    }
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) form += line + "\n";
    return form;
}

std::vector<std::string> lines_of(std::string_view form) {
    std::vector<std::string> lines;
    while (!form.empty()) {
        const std::size_t end = form.find('\n');
        lines.emplace_back(form.substr(0, end));
        form.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytes(data, size);
    const auto parsed = golden::parse_case(text);
    if (const auto* error = std::get_if<golden::CaseError>(&parsed)) {
        if (error->at.line == 0 || error->at.column == 0 || error->at.line > line_count(text)) {
            fuzz::broken("an error's place is outside the text");
        }
        if (error->what.empty()) fuzz::broken("an error says nothing");
        return 0;
    }
    const golden::CaseFile& file = std::get<golden::CaseFile>(parsed);
    std::size_t previous_end = 0;
    for (const golden::CaseStep& step : file.steps) {
        if (step.body_begin < previous_end || step.body_end < step.body_begin || step.body_end > text.size()) {
            fuzz::broken("a step's body is out of order or outside the text");
        }
        previous_end = step.body_end;
    }
    std::vector<std::optional<golden::BlessedStep>> unchanged(file.steps.size());
    if (golden::blessed_case_text(text, file, unchanged) != text) fuzz::broken("nothing blessed changed the text");
    if (file.steps.empty()) return 0;

    // Every step blessed, with outputs made from the input itself.
    const std::string output = golden_form_of(runner::utf8_lossy(text.substr(0, size / 2)));
    const std::string errors = golden_form_of(runner::utf8_lossy(text.substr(size / 2)));
    std::vector<std::optional<golden::BlessedStep>> blessed;
    for (std::size_t i = 0; i < file.steps.size(); ++i) {
        golden::BlessedStep step;
        step.status = static_cast<std::int32_t>(i % 3) - 1;
        if (!file.steps[i].out.by_markers()) step.out = output;
        if (!file.steps[i].err.by_markers()) step.err = i % 2 == 0 ? errors : std::string{};
        blessed.push_back(std::move(step));
    }
    const std::string rewritten = golden::blessed_case_text(text, file, blessed);
    const auto again = golden::parse_case(rewritten);
    const auto* reread = std::get_if<golden::CaseFile>(&again);
    if (const auto* error = std::get_if<golden::CaseError>(&again)) {
        // Output that shows the name of a capture declared further down reads as its use: the
        // one way a blessed file can be refused, and the parser says so.
        if (error->what.ends_with(" declares it")) return 0;
        fuzz::broken("a blessed case does not parse");
    }
    if (reread->steps.size() != file.steps.size()) fuzz::broken("blessing changed the number of steps");
    // The same declarations, though those below a rewritten step stand on other lines now.
    if (reread->declarations.size() != file.declarations.size()) fuzz::broken("blessing changed the declarations");
    for (std::size_t i = 0; i < file.declarations.size(); ++i) {
        const golden::CaseDeclaration& before = file.declarations[i];
        const golden::CaseDeclaration& after = reread->declarations[i];
        if (after.kind != before.kind || after.name != before.name || after.pattern != before.pattern) {
            fuzz::broken("blessing changed a declaration");
        }
    }
    for (std::size_t i = 0; i < file.steps.size(); ++i) {
        const golden::CaseStep& before = file.steps[i];
        const golden::CaseStep& after = reread->steps[i];
        if (after.command != before.command) fuzz::broken("blessing changed a command");
        if (after.status.value_or(0) != blessed[i]->status) fuzz::broken("a blessed status reads back otherwise");
        if (blessed[i]->out ? after.out.lines != lines_of(*blessed[i]->out) : after.out.markers != before.out.markers) {
            fuzz::broken("a blessed standard output reads back otherwise");
        }
        if (blessed[i]->err ? after.err.lines != lines_of(*blessed[i]->err) : after.err.markers != before.err.markers) {
            fuzz::broken("a blessed standard error reads back otherwise");
        }
        // What lies between this step's body and the next is the file's own, byte for byte.
        const std::size_t gap_end = i + 1 < file.steps.size() ? file.steps[i + 1].body_begin : text.size();
        const std::size_t new_gap_end = i + 1 < file.steps.size() ? reread->steps[i + 1].body_begin : rewritten.size();
        if (text.substr(before.body_end, gap_end - before.body_end) !=
            std::string_view{rewritten}.substr(after.body_end, new_gap_end - after.body_end)) {
            fuzz::broken("blessing changed bytes outside the steps' bodies");
        }
    }
    if (text.substr(0, file.steps[0].body_begin) != std::string_view{rewritten}.substr(0, reread->steps[0].body_begin)) {
        fuzz::broken("blessing changed the bytes before the first step's body");
    }
    return 0;
}
