// An operating-system or I/O error as a value, with the two renderings users see:
// `debug()` (the structured form inside failure messages) and `display()` (plain text).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/text.hpp"

namespace runner {

// Error categories; the enumerator names are the names shown in renderings.
enum class ErrorKind {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    ConnectionAborted,
    NotConnected,
    AddrInUse,
    AddrNotAvailable,
    BrokenPipe,
    AlreadyExists,
    WouldBlock,
    NotADirectory,
    IsADirectory,
    DirectoryNotEmpty,
    ReadOnlyFilesystem,
    StaleNetworkFileHandle,
    FilesystemLoop,
    ExecutableFileBusy,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    StorageFull,
    NotSeekable,
    FileTooLarge,
    ResourceBusy,
    Deadlock,
    CrossesDevices,
    TooManyLinks,
    InvalidFilename,
    ArgumentListTooLong,
    Interrupted,
    Unsupported,
    UnexpectedEof,
    OutOfMemory,
    Other,
    Uncategorized,
};

std::string_view kind_name(ErrorKind kind);
// Short English description of a category, used by `display()` of a bare kind.
std::string_view kind_description(ErrorKind kind);

class IoError {
public:
    // An error reported by the operating system, by its native code.
    static IoError os(int code);
    // The calling thread's last operating-system error (errno, or GetLastError on Windows).
    static IoError last_os_error();
    // A category alone.
    static IoError kind_only(ErrorKind kind);
    // A category with a fixed text.
    static IoError with_message(ErrorKind kind, std::string message);
    // A category wrapping another error rendered by `inner_debug` / `inner_display`.
    static IoError custom(ErrorKind kind, std::string inner_debug, std::string inner_display);
    // `error` annotated with a path: keeps the kind; displays as "{} at path {}".
    static IoError at_path(const IoError& error, const std::filesystem::path& path);

    ErrorKind kind() const { return kind_; }
    std::optional<int> os_code() const;

    // "Os { code: 2, kind: NotFound, message: \"...\" }", "Error { kind: .., message: \"..\" }",
    // "Kind(..)" or "Custom { kind: .., error: .. }".
    std::string debug() const;
    // "No such file or directory (os error 2)", the fixed text, the kind's description, or the
    // wrapped error's display form.
    std::string display() const;

    friend bool operator==(const IoError&, const IoError&) = default;

private:
    struct Os { int code; friend bool operator==(const Os&, const Os&) = default; };
    struct Simple { friend bool operator==(const Simple&, const Simple&) = default; };
    struct Message { std::string text; friend bool operator==(const Message&, const Message&) = default; };
    struct Custom {
        std::string inner_debug;
        std::string inner_display;
        friend bool operator==(const Custom&, const Custom&) = default;
    };

    IoError(ErrorKind kind, std::variant<Os, Simple, Message, Custom> repr)
        : kind_(kind), repr_(std::move(repr)) {}

    ErrorKind kind_;
    std::variant<Os, Simple, Message, Custom> repr_;
};

// The result of an operation that succeeds with nothing or fails with an I/O error.
class [[nodiscard]] IoStatus {
public:
    IoStatus() = default;
    IoStatus(IoError error) : error_(std::move(error)) {}  // NOLINT: implicit by design

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const IoError& error() const { return *error_; }

private:
    std::optional<IoError> error_;
};

// A value or an I/O error.
template <class T>
class [[nodiscard]] IoResult {
public:
    IoResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}       // NOLINT
    IoResult(IoError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    const IoError& error() const { return std::get<1>(state_); }
    IoStatus status() const { return ok() ? IoStatus{} : IoStatus{error()}; }

private:
    std::variant<T, IoError> state_;
};

// Platform hooks, one implementation per OS.
ErrorKind os_error_kind(int code);
std::string os_error_message(int code);
int last_os_error_code();

}  // namespace runner
