/*
 * Finds, reads and checks the golden files that hold a scenario's expected exit code and output.
 * Paths are built from a golden name plus an extension under the project root, and the readers
 * taking a name resolve that path and pass it to the readers taking a file. Any problem with a
 * file ends in a raised failure at the caller's `where`. Exit codes go through `parse_i32`, which
 * reports a bad number as a value, so that `exit_code_value` can turn it into an empty optional
 * while `read_golden_exit_code` raises it. A separate pass compares the directory with what the
 * scenarios read and names the leftovers.
 */
#include "scenario/golden_files.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <system_error>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "runner/capture.hpp"
#include "runner/console/terminal.hpp"
#include "runner/failure_hook.hpp"
#include "runner/source_location.hpp"
#include "scenario/checks.hpp"
#include "tool/tool_location.hpp"

namespace golden {
namespace {

// Goes through a lossy conversion, so a path that is not valid UTF-8 can still be put in a
// message.
std::string shown_path(const std::filesystem::path& path) { return runner::utf8_lossy(runner::path_utf8(path)); }

[[noreturn]] void fail_read(const std::filesystem::path& file, const runner::IoError& error,
                            runner::SourceLocation where) {
    // The failure's text stays as it is; how to make the file goes to the test's output beside it.
    if (error.kind() == runner::ErrorKind::NotFound) runner::print_out(std::string{missing_golden_hint} + "\n");
    runner::raise_failure("Failed to read " + shown_path(file) + ": " + error.display(), where);
}

}  // namespace

// The extension is appended with its own dot instead of replacing one, so a name that contains a
// dot keeps all its parts.
std::filesystem::path golden_file(std::string_view name, std::string_view extension) {
    std::string file_name{name};
    file_name += extension;
    return golden_dir() / file_name;
}

std::string shown_golden_file(std::string_view name, std::string_view extension) {
    return slash_path(golden_file(name, extension).lexically_relative(project_root()));
}

GoldenFile golden_file_of(std::string_view name, std::string_view extension) {
    GoldenFile file{std::string{name}, std::string{extension}, golden_file(name, extension), {}};
    file.shown = slash_path(file.path.lexically_relative(project_root()));
    return file;
}

std::filesystem::path golden_dir() { return project_root() / "tests/golden/vornik"; }

// `where` is handed on explicitly; left out, the default argument would name this line instead of
// the scenario's check.
std::string golden_stdout(std::string_view name, runner::SourceLocation where) {
    return read_golden_stdout(golden_file(name, ".stdout"), where);
}

std::int32_t golden_exit_code(std::string_view name, runner::SourceLocation where) {
    return read_golden_exit_code(golden_file(name, ".exitcode"), where);
}

// Subdirectories and stray files count as entries too, since the walk does not look at their type.
// The walk uses the `error_code` forms: a directory that cannot be opened gives an empty result,
// and an error midway ends the walk with the names found so far.
std::vector<std::string> unused_golden_files(const std::filesystem::path& dir,
                                             std::span<const ScenarioGoldenFiles> scenarios) {
    std::set<std::string> read;
    for (const ScenarioGoldenFiles& scenario : scenarios) {
        if (scenario.exit_code) read.insert(std::string{scenario.golden_name} + ".exitcode");
        if (scenario.stdout_file) read.insert(std::string{scenario.golden_name} + ".stdout");
        if (scenario.stderr_file) read.insert(std::string{scenario.golden_name} + ".stderr");
    }
    std::vector<std::string> unused;
    std::error_code error;
    for (std::filesystem::directory_iterator entry{dir, error}, end; !error && entry != end; entry.increment(error)) {
        std::string name = runner::path_utf8(entry->path().filename());
        if (!read.contains(name)) unused.push_back(std::move(name));
    }
    // The order of a directory walk is unspecified; sorting gives the same report on each run.
    std::sort(unused.begin(), unused.end());
    return unused;
}

void report_unused_golden_files(std::span<const ScenarioGoldenFiles> scenarios, bool blessing) {
    // A renamed or removed scenario leaves its files behind; named, they cannot quietly pile up.
    const std::string_view reason = blessing ? " (no test reads it; left for you to delete)\n" : " (no test reads it)\n";
    const std::filesystem::path dir = golden_dir();
    const std::string shown_dir = slash_path(dir.lexically_relative(project_root()));
    std::string lines;
    for (const std::string& name : unused_golden_files(dir, scenarios)) {
        lines += "unused golden file: " + runner::utf8_lossy(shown_dir + "/" + name) + std::string{reason};
    }
    // The lines go out in one write, and its result is dropped on purpose of the contract: this
    // report does not change the run's result.
    if (!lines.empty()) (void)runner::write_stderr(lines);
}

std::string read_golden_stdout(const std::filesystem::path& file, runner::SourceLocation where) {
    auto bytes = runner::files::read_file(file);
    if (!bytes) fail_read(file, bytes.error(), where);
    return std::move(*bytes);
}

std::string read_golden_text(const std::filesystem::path& file, runner::SourceLocation where) {
    return read_golden_stdout(file, where);
}

// The order matters: read, check UTF-8, trim, parse. A file holding "3\n" gives 3; an empty one
// passes the UTF-8 check and fails in the parser with kind Empty.
std::int32_t read_golden_exit_code(const std::filesystem::path& file, runner::SourceLocation where) {
    auto bytes = runner::files::read_file(file);
    if (!bytes) fail_read(file, bytes.error(), where);
    if (!runner::is_utf8(*bytes)) {
        // InvalidData is not NotFound, so `fail_read` raises this without the hint about a missing
        // file.
        fail_read(file, runner::IoError::with_message(runner::ErrorKind::InvalidData, "stream did not contain valid UTF-8"),
                  where);
    }
    const auto parsed = parse_i32(runner::trimmed_white_space(*bytes));
    if (const auto* error = std::get_if<ParseIntError>(&parsed)) fail_unwrap(error->debug(), where);
    return std::get<std::int32_t>(parsed);
}

std::optional<std::int32_t> exit_code_value(std::string_view bytes) {
    if (!runner::is_utf8(bytes)) return std::nullopt;
    const auto parsed = parse_i32(runner::trimmed_white_space(bytes));
    if (const auto* value = std::get_if<std::int32_t>(&parsed)) return *value;
    return std::nullopt;
}

std::string ParseIntError::debug() const {
    // Indexed by the enum's value: the names must stand in the order in which `IntErrorKind`
    // declares its kinds.
    static constexpr std::string_view names[] = {"Empty", "InvalidDigit", "PosOverflow", "NegOverflow"};
    return "ParseIntError { kind: " + std::string{names[static_cast<std::size_t>(kind)]} + " }";
}

std::variant<std::int32_t, ParseIntError> parse_i32(std::string_view text) {
    if (text.empty()) return ParseIntError{IntErrorKind::Empty};
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
        // A sign alone is an invalid digit, not empty text.
        if (text.empty()) return ParseIntError{IntErrorKind::InvalidDigit};
    }
    // Built in the sign's own direction, so -2147483648 needs no wider type; the first
    // problem met from the left decides the error.
    std::int32_t value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return ParseIntError{IntErrorKind::InvalidDigit};
        const auto digit = static_cast<std::int32_t>(ch - '0');
        if (negative) {
            // Division truncates toward zero, so this is exactly value * 10 - digit < INT32_MIN.
            if (value < (INT32_MIN + digit) / 10) return ParseIntError{IntErrorKind::NegOverflow};
            // With value -214748364, digit 8 passes the check (the limit is -214748364) and gives
            // -2147483648; digit 9 makes the limit -214748363 and is refused.
            value = value * 10 - digit;
        } else {
            // The check comes before the multiplication because signed overflow is undefined. For
            // "2147483648" the last digit makes the limit 214748363, which 214748364 exceeds.
            if (value > (INT32_MAX - digit) / 10) return ParseIntError{IntErrorKind::PosOverflow};
            value = value * 10 + digit;
        }
    }
    return value;
}

}  // namespace golden
