// Raised failures: the one way a check ends a test body, and the process-wide hook that
// writes their text.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "runner/source_location.hpp"

namespace runner {

// Thrown by `raise_failure`; carries the message and where the failing check stands, and for
// the report files what the console has no place for: the failure's reason in a few words and
// the files kept for it.
class RaisedFailure : public std::exception {
public:
    RaisedFailure(std::string message, SourceLocation where, std::string reason = {})
        : message_(std::move(message)), where_(where), reason_(std::move(reason)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }
    const SourceLocation& where() const { return where_; }
    // Empty when the check gave none; a report then takes the message's first line.
    const std::string& reason() const { return reason_; }
    // Absolute paths of files that show more of the failure (a kept transcript).
    const std::vector<std::string>& attachments() const { return attachments_; }
    void attach(std::string path) { attachments_.push_back(std::move(path)); }

private:
    std::string message_;
    SourceLocation where_;
    std::string reason_;
    std::vector<std::string> attachments_;
};

// Writes the failure text through the hook, then throws RaisedFailure.
[[noreturn]] void raise_failure(std::string message,
                                SourceLocation where = SourceLocation::current());
// The same, with the reason a report file's dashboard shows beside the text ("stdout of list does
// not match tests/golden/vornik/list_empty.stdout"); the text on the console is `message` alone.
[[noreturn]] void raise_failure_because(std::string message, std::string reason,
                                        SourceLocation where = SourceLocation::current());

// The hook: "\nthread '{}' ({}) panicked at {}:{}:{}:\n{}\n" plus the backtrace note, to the
// calling thread's capture buffer or to standard error.
void run_failure_hook(std::string_view message, std::string_view file, unsigned line, unsigned column);

}  // namespace runner
