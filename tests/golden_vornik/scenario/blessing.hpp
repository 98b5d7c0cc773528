// GOLDEN_BLESS, for a tool's maintainer after an intended change of the tool: on (1, true, yes,
// on), every comparison of a run with a golden file makes the file hold what the
// tool did instead of failing, and the test goes on to its next step. The other checks fail as
// ever, so blessing never hides a broken tool; version control shows what changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runner/source_location.hpp"
#include "scenario/golden_files.hpp"
#include "tool/tool_command.hpp"

namespace golden {

// Whether GOLDEN_BLESS asks for it (suite_settings.hpp reads it once). A value that is no switch
// raises a failure, and so does GOLDEN_BLESS on in a CI job (`ci_value`) unless
// GOLDEN_BLESS_IN_CI is on too.
bool read_blessing();

// The value of CI when it says that this is a CI job: set to anything but an off word (empty,
// 0, false, no, off).
std::optional<std::string> ci_value();

// Whether a run's result may become an expectation: the process it started ended by itself
// with an exit code. A crash or a stopped run is compared as usual.
bool blessable(const RunOutcome& outcome);

// Why the standard output of a blessable run may still not become an expectation, or empty when
// it may: processes the run left behind held it open, so it holds whatever they wrote before
// they were stopped.
std::string_view stdout_refusal(const RunOutcome& outcome);

// Makes the golden file of `golden_name` hold the actual value: "{exit code}\n" in
// NAME.exitcode, the exact bytes in NAME.stdout. A file that holds it already (for an exit
// code: any text of the same number) is not touched; a missing one is created. Each file
// written adds "updated tests/golden/vornik/FILE" to the running test's output. Only the test
// golden_NAME may write NAME's files. A failure raises at `where`: "Failed to write {path}:
// {reason}".
void bless_exit_code(std::string_view golden_name, std::int32_t actual,
                     runner::SourceLocation where = runner::SourceLocation::current());
void bless_stdout(std::string_view golden_name, std::string_view actual,
                  runner::SourceLocation where = runner::SourceLocation::current());

// Makes `file` hold exactly `bytes`, as `bless_stdout` does for NAME.stdout: for the golden
// text of the checks that match with placeholders.
void bless_text(const GoldenFile& file, std::string_view bytes,
                runner::SourceLocation where = runner::SourceLocation::current());

// How many golden files this run has written.
std::size_t blessed_count();

// At the end of a blessing run: "golden files updated: N" on standard error, then `more` (the
// case files' count), then "blessed for the tool: PATH" naming the tool that ran (for a bare name, the program PATH finds),
// so a misspelt VORNIK_BINARY that blessed the stand-in shows.
void report_blessed(const std::filesystem::path& tool, std::string_view more = {});

// The line after the count: "blessed for the tool: PATH\n".
std::string blessed_tool_line(const std::filesystem::path& tool);

}  // namespace golden
