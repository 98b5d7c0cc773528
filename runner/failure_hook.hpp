// Raised failures: the one way a check ends a test body, and the process-wide hook that
// writes their text.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "source_location.hpp"

namespace runner {

// Thrown by `raise_failure`; carries the message and where the failing check stands.
class RaisedFailure : public std::exception {
public:
    RaisedFailure(std::string message, SourceLocation where)
        : message_(std::move(message)), where_(where) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }
    const SourceLocation& where() const { return where_; }

private:
    std::string message_;
    SourceLocation where_;
};

// Writes the failure text through the hook, then throws RaisedFailure.
[[noreturn]] void raise_failure(std::string message,
                                SourceLocation where = SourceLocation::current());

// The hook: "\nthread '{}' ({}) panicked at {}:{}:{}:\n{}\n" plus the backtrace note, to the
// calling thread's capture buffer or to standard error.
void run_failure_hook(std::string_view message, std::string_view file, unsigned line, unsigned column);

}  // namespace runner
