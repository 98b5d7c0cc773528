/*
 * Collects the transcript blocks a test adds while it runs and writes them to a file when it
 * fails. `run_keeping_transcript` points the thread-local `kept` at a string on its own stack
 * while the body runs, and `keep_transcript_text` appends to it from the same thread. A caught
 * failure is written after the recorded blocks and then rethrown, so the test still fails; a body
 * that returns normally leaves no file.
 */
#include "tool/kept_transcript.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/files.hpp"
#include "platform/os_thread.hpp"
#include "runner/capture.hpp"
#include "runner/current_body.hpp"
#include "runner/failure_hook.hpp"
#include "tool/suite_variables.hpp"

namespace golden {
namespace {

// What the calling thread's test has recorded; none while nothing is kept.
thread_local std::string* kept = nullptr;

// Writes the file; gives its absolute path when it was written, for a report to point at.
std::optional<std::string> write_kept(const std::filesystem::path& dir, const std::string& text) {
    const std::filesystem::path file = dir / runner::utf8_path(runner::current_test_name() + ".transcript.txt");
    // A failed write is only printed, so the test's own failure stays the one reported.
    if (runner::IoStatus written = runner::replace_file(runner::path_utf8(file), text); !written) {
        runner::print_out("could not keep the transcript in " + runner::path_debug(file) + ": " +
                          written.error().display() + "\n");
        return std::nullopt;
    }
    std::error_code unknown;
    const std::filesystem::path absolute = std::filesystem::absolute(file, unknown);
    return runner::path_utf8(unknown ? file : absolute);
}

std::string failure_text(std::string_view message, const std::string& place) {
    return "\nthread '" + runner::current_test_name() + "' panicked at " + place + ":\n" + std::string(message) + "\n";
}

std::string place_of(const runner::SourceLocation& where) {
    return std::string{where.file_name()} + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
}

}  // namespace

std::optional<std::filesystem::path> read_outputs_dir() {
    std::optional<runner::NativeText> dir = suite_native_setting("TEST_UNDECLARED_OUTPUTS_DIR");
    if (!dir || dir->empty()) return std::nullopt;
    return std::filesystem::path{std::move(*dir)};
}

bool keeping_transcript() { return kept != nullptr; }

void keep_transcript_text(std::string_view text) {
    if (kept != nullptr) kept->append(text);
}

void run_keeping_transcript(void (*scenario)(), const std::optional<std::filesystem::path>& dir) {
    run_keeping_transcript(scenario, {}, dir);
}

void run_keeping_transcript(const std::function<void()>& scenario, const std::function<std::string()>& place,
                            const std::optional<std::filesystem::path>& dir) {
    // With no folder `kept` stays null, so text handed to `keep_transcript_text` is dropped.
    if (!dir) {
        scenario();
        return;
    }
    std::string recorded;
    kept = &recorded;
    // Declared after `recorded`, so it is destroyed first and `kept` is null before the string
    // goes, also when the scenario throws.
    struct Stop {
        ~Stop() { kept = nullptr; }
    } const stop;
    try {
        scenario();
    } catch (runner::RaisedFailure& failure) {
        // An empty file name means no source location; `place()` stands in for it, but only when
        // one was given.
        const bool in_source = *failure.where().file_name() != '\0' || !place;
        if (std::optional<std::string> kept_file = write_kept(
                *dir, recorded + failure_text(failure.message(), in_source ? place_of(failure.where()) : place()))) {
            // The failure is caught by reference, so the rethrow below carries the attached path.
            failure.attach(std::move(*kept_file));
        }
        throw;
    } catch (const std::exception& error) {
        (void)write_kept(*dir, recorded + "\nthread '" + runner::current_test_name() + "' failed: " + error.what() + "\n");
        throw;
    }
}

}  // namespace golden
