// Blessing a case file in place: the bodies of the steps whose run differs from what they say are
// written anew from the run, and every other byte of the file (prose, other steps, declarations)
// stays as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runner/source_location.hpp"
#include "scenario/case_file.hpp"

namespace golden {

// What a step's body is to say after a blessing run.
struct BlessedStep {
    std::int32_t status = 0;
    // A stream's golden form (placeholders.hpp: lines each ended by a line feed), or none when the
    // step checks that stream by markers, which are kept as written.
    std::optional<std::string> out;
    std::optional<std::string> err;
};

// The body of `step` saying `blessed`, in the step's own line breaks: the standard output's lines
// (or its markers), "? stderr" and its lines (or its markers), and "? status N" when N is not 0
// or the step wrote its status.
std::string blessed_step_body(const CaseStep& step, const BlessedStep& blessed);

// `text` (which `parsed` was parsed from) with the body of each step that has a value in
// `blessed` replaced by `blessed_step_body`.
std::string blessed_case_text(std::string_view text, const CaseFile& parsed,
                              std::span<const std::optional<BlessedStep>> blessed);

// Makes `file` hold `bytes` (beside it and renamed over it, keeping its mode) unless it holds
// them already, and then adds "updated SHOWN" to the running test's output. A failure raises
// "Failed to write FILE: REASON".
void write_blessed_case(const std::filesystem::path& file, std::string_view shown, std::string_view before,
                        std::string_view bytes);

// How many case files this run has written; the line a blessing run that wrote any ends with,
// "case files updated: N\n", or nothing.
std::size_t blessed_case_count();
std::string blessed_cases_line();

}  // namespace golden
