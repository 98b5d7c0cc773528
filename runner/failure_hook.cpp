/*
 * Writes a failure's text and a backtrace note, then throws the failure as an exception. Both
 * raising functions run the hook before they throw, so whoever catches a RaisedFailure from them
 * need not write its text again. Output goes to the calling thread's capture when it has one, else
 * to stderr. The text is composed in a fixed stack buffer, and in a heap string only when it does
 * not fit.
 */
#include "runner/failure_hook.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "platform/environment.hpp"
#include "platform/os_thread.hpp"
#include "runner/capture.hpp"
#include "runner/console/terminal.hpp"
#include "runner/current_body.hpp"
#include "runner/settings_table.hpp"

namespace runner {
namespace {

enum class BacktraceStyle { Off, ShortForm, Full };

// The setting is read at the first failure and kept for the process, so later changes to it have
// no effect. Unset or "0" gives Off, "full" gives Full, and a value such as "1" gives ShortForm.
BacktraceStyle backtrace_style() {
    static const BacktraceStyle style = [] {
        const auto value = runner_setting("TEST_BACKTRACE", env_var);
        if (!value || *value == "0") return BacktraceStyle::Off;
        return *value == "full" ? BacktraceStyle::Full : BacktraceStyle::ShortForm;
    }();
    return style;
}

// Set by the first failure of the process; later failures leave the hint out.
constinit std::atomic<bool> hint_given{false};

// An id of 0 counts as none: the thread then draws a number from a shared counter, once, so that
// all its failures show the same one.
std::uint64_t shown_thread_id() {
    if (const std::uint64_t id = current_thread_id(); id != 0) return id;
    static constinit std::atomic<std::uint64_t> next{1};
    thread_local const std::uint64_t counter = next.fetch_add(1);
    return counter;
}

// Source paths are shown with the platform's own separator, so that a location the compiler
// wrote as "tests/x.cpp" reads on Windows as the registry's fixed "tests\\x.cpp" does.
constexpr char source_separator = static_cast<char>(std::filesystem::path::preferred_separator);

// Appends to a fixed buffer; remembers when something did not fit.
class FixedText {
public:
    // A piece that does not fit is dropped whole: with 500 of the 512 bytes used, 12 more fit and
    // 13 do not. Later, shorter pieces may still be added, so the text is complete only while
    // `overflowed()` is false.
    void add(std::string_view text) {
        if (text.size() > sizeof bytes_ - size_) {
            overflowed_ = true;
            return;
        }
        std::memcpy(bytes_ + size_, text.data(), text.size());
        size_ += text.size();
    }
    void add(std::uint64_t number) {
        // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion cannot
        // run out of room.
        char digits[20];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    void add_source_path(std::string_view file) {
        const std::size_t start = size_;
        add(file);
        // Starts at the piece just added, so that a '/' in the test's name before it stays as it
        // is.
        if (!overflowed_) std::replace(bytes_ + start, bytes_ + size_, '/', source_separator);
    }
    bool overflowed() const { return overflowed_; }
    std::string_view text() const { return {bytes_, size_}; }

private:
    char bytes_[512];
    std::size_t size_ = 0;
    bool overflowed_ = false;
};

void emit(std::string_view text, bool starts_failure = false) {
    if (const CaptureHandle capture = thread_capture()) {
        if (starts_failure) {
            capture->append_failure(text);
        } else {
            capture->append(text);
        }
    } else {
        (void)write_stderr(text);
    }
}

}  // namespace

void run_failure_hook(std::string_view message, std::string_view file, unsigned line, unsigned column) {
    const std::uint64_t id = shown_thread_id();
    FixedText head;
    head.add("\nthread '");
    head.add(current_test_name());
    head.add("' (");
    head.add(id);
    head.add(") panicked at ");
    head.add_source_path(file);
    head.add(":");
    head.add(std::uint64_t{line});
    head.add(":");
    head.add(std::uint64_t{column});
    head.add(":\n");
    head.add(message);
    head.add("\n");
    if (!head.overflowed()) {
        // One piece, so that output of other threads cannot land inside it.
        emit(head.text(), true);
    } else {
        std::string path{file};
        std::replace(path.begin(), path.end(), '/', source_separator);
        // Must give the same layout as the pieces above; a change to one needs the same change
        // here.
        emit("\nthread '" + current_test_name() + "' (" + std::to_string(id) + ") panicked at " + path + ":" +
                 std::to_string(line) + ":" + std::to_string(column) + ":\n" + std::string(message) + "\n",
             true);
    }

    switch (backtrace_style()) {
        case BacktraceStyle::Off:
            // The exchange gives the old value, so when threads fail at the same moment only one
            // writes the hint.
            if (!hint_given.exchange(true)) {
                emit("note: run with `TEST_BACKTRACE=1` environment variable to display a backtrace\n");
            }
            break;
        case BacktraceStyle::ShortForm:
        case BacktraceStyle::Full:
            emit("note: stack backtraces are not available in this build\n");
            break;
    }
}

void raise_failure(std::string message, SourceLocation where) {
    run_failure_hook(message, where.file_name(), static_cast<unsigned>(where.line()),
                     static_cast<unsigned>(where.column()));
    // The message is moved only here, after the hook has read it.
    throw RaisedFailure(std::move(message), where);
}

void raise_failure_because(std::string message, std::string reason, SourceLocation where) {
    run_failure_hook(message, where.file_name(), static_cast<unsigned>(where.line()),
                     static_cast<unsigned>(where.column()));
    throw RaisedFailure(std::move(message), where, std::move(reason));
}

}  // namespace runner
