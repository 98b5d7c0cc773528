// The golden expectations under tests/golden/vornik: expected exit codes and standard output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/source_location.hpp"

namespace golden {

// project_root joined with "tests/golden/vornik"; computed on every call.
std::filesystem::path golden_dir();

// The golden file "{name}{extension}" ("setup", ".exitcode") in golden_dir.
std::filesystem::path golden_file(std::string_view name, std::string_view extension);
// The same as people read it in the project: relative to its root, in slash form
// ("tests/golden/vornik/setup.exitcode").
std::string shown_golden_file(std::string_view name, std::string_view extension);

// One golden file of a check, worked out once and handed to what reads, writes or names it.
struct GoldenFile {
    std::string name;            // the golden name ("setup"), that of the test golden_NAME
    std::string extension;       // ".exitcode"
    std::filesystem::path path;  // golden_file(name, extension)
    std::string shown;           // shown_golden_file(name, extension)
};
GoldenFile golden_file_of(std::string_view name, std::string_view extension);

// The exact bytes "{name}.stdout" holds. A failure to read raises "Failed to read {}: {}" at
// `where` (the scenario's check); for a file that does not exist, a line of the test's output
// (`missing_golden_hint`) says how to bless it.
std::string golden_stdout(std::string_view name, runner::SourceLocation where = runner::SourceLocation::current());
// The exit code "{name}.exitcode" holds, as trimmed decimal text. A failure to read, invalid
// UTF-8 or a malformed number raises a failure at `where`.
std::int32_t golden_exit_code(std::string_view name, runner::SourceLocation where = runner::SourceLocation::current());

// The readers on an explicit file, which is what the two above call.
std::string read_golden_stdout(const std::filesystem::path& file,
                               runner::SourceLocation where = runner::SourceLocation::current());
std::int32_t read_golden_exit_code(const std::filesystem::path& file,
                                   runner::SourceLocation where = runner::SourceLocation::current());
// The golden text of a whole-output check, read as `read_golden_stdout` does.
std::string read_golden_text(const std::filesystem::path& file,
                             runner::SourceLocation where = runner::SourceLocation::current());

// The line a test's output gets before "Failed to read" for a golden file that does not exist yet.
inline constexpr std::string_view missing_golden_hint =
    "no golden file yet: run the test with GOLDEN_BLESS=1 to write it from what the tool does, then review it";

// The golden files of one scenario: NAME.exitcode, NAME.stdout, NAME.stderr, where it reads them.
struct ScenarioGoldenFiles {
    std::string_view golden_name;
    bool exit_code;
    bool stdout_file;
    bool stderr_file;
};

// The names of the entries of `dir` that no scenario reads, in byte-wise order; none when `dir`
// cannot be read.
std::vector<std::string> unused_golden_files(const std::filesystem::path& dir,
                                             std::span<const ScenarioGoldenFiles> scenarios);

// At the end of a run that selected every test: "unused golden file: tests/golden/vornik/FILE
// (no test reads it)" on standard error for each of golden_dir's, and when `blessing`, that it
// was left for the maintainer to delete. The run's result does not change.
void report_unused_golden_files(std::span<const ScenarioGoldenFiles> scenarios, bool blessing);

enum class IntErrorKind { Empty, InvalidDigit, PosOverflow, NegOverflow };

struct ParseIntError {
    IntErrorKind kind;
    // "ParseIntError { kind: Empty }"
    std::string debug() const;
    friend bool operator==(const ParseIntError&, const ParseIntError&) = default;
};

// The value of an exit-code file's bytes: UTF-8 holding a number between white space.
std::optional<std::int32_t> exit_code_value(std::string_view bytes);

// Decimal signed 32-bit text: one optional sign, then ASCII digits only.
std::variant<std::int32_t, ParseIntError> parse_i32(std::string_view text);

}  // namespace golden
