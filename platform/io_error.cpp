/*
 * Builds I/O error values and renders them as text. A value pairs a category with one of four
 * representations: a native code, nothing more, a fixed text, or two ready-made texts of a wrapped
 * error. The factories choose the representation; debug() and display() then visit it, taking
 * category texts from one table and system texts from the platform's os_error_message().
 */
#include "platform/io_error.hpp"

#include <array>

#include "platform/environment.hpp"

namespace runner {
namespace {

struct KindText {
    std::string_view name;
    std::string_view description;
};

// Indexed by ErrorKind; keep in enumerator order.
constexpr std::array<KindText, 37> kind_texts{{
    {"NotFound", "entity not found"},
    {"PermissionDenied", "permission denied"},
    {"ConnectionRefused", "connection refused"},
    {"ConnectionReset", "connection reset"},
    {"ConnectionAborted", "connection aborted"},
    {"NotConnected", "not connected"},
    {"AddrInUse", "address in use"},
    {"AddrNotAvailable", "address not available"},
    {"BrokenPipe", "broken pipe"},
    {"AlreadyExists", "entity already exists"},
    {"WouldBlock", "operation would block"},
    {"NotADirectory", "not a directory"},
    {"IsADirectory", "is a directory"},
    {"DirectoryNotEmpty", "directory not empty"},
    {"ReadOnlyFilesystem", "read-only filesystem or storage medium"},
    {"StaleNetworkFileHandle", "stale network file handle"},
    {"FilesystemLoop", "filesystem loop or indirection limit (e.g. symlink loop)"},
    {"ExecutableFileBusy", "executable file busy"},
    {"InvalidInput", "invalid input parameter"},
    {"InvalidData", "invalid data"},
    {"TimedOut", "timed out"},
    {"WriteZero", "write zero"},
    {"StorageFull", "no storage space"},
    {"NotSeekable", "seek on unseekable file"},
    {"FileTooLarge", "file too large"},
    {"ResourceBusy", "resource busy"},
    {"Deadlock", "deadlock"},
    {"CrossesDevices", "cross-device link or rename"},
    {"TooManyLinks", "too many links"},
    {"InvalidFilename", "invalid filename"},
    {"ArgumentListTooLong", "argument list too long"},
    {"Interrupted", "operation interrupted"},
    {"Unsupported", "unsupported"},
    {"UnexpectedEof", "unexpected end of file"},
    {"OutOfMemory", "out of memory"},
    {"Other", "other error"},
    {"Uncategorized", "uncategorized error"},
}};
// Uncategorized is the last enumerator, number 36, so 37 rows are needed. This catches a kind
// added before it without growing the table, but not two rows swapped or a row left empty.
static_assert(static_cast<std::size_t>(ErrorKind::Uncategorized) + 1 == kind_texts.size());

}  // namespace

// The kind is used as an index without a range check, so it must be a real enumerator. The view
// refers to a string literal and stays valid for the whole run.
std::string_view kind_name(ErrorKind kind) { return kind_texts[static_cast<std::size_t>(kind)].name; }

std::string_view kind_description(ErrorKind kind) {
    return kind_texts[static_cast<std::size_t>(kind)].description;
}

// The category is worked out once, here, and stored beside the code; on Linux, code 2 (ENOENT)
// gives NotFound.
IoError IoError::os(int code) { return IoError(os_error_kind(code), Os{code}); }

// Call this straight after the failing operation: cleanup or logging in between can replace the
// thread's error code.
IoError IoError::last_os_error() { return os(last_os_error_code()); }

IoError IoError::kind_only(ErrorKind kind) { return IoError(kind, Simple{}); }

IoError IoError::with_message(ErrorKind kind, std::string message) {
    return IoError(kind, Message{std::move(message)});
}

IoError IoError::custom(ErrorKind kind, std::string inner_debug, std::string inner_display) {
    return IoError(kind, Custom{std::move(inner_debug), std::move(inner_display)});
}

// Both renderings of `error` are made now and stored as text, so the result no longer has a native
// code even if `error` had one. Annotating twice nests the debug form and appends a second " at
// path ..." to the display form.
IoError IoError::at_path(const IoError& error, const std::filesystem::path& path) {
    const std::string shown = path_debug(path);
    return custom(error.kind(), "PathError { path: " + shown + ", err: " + error.debug() + " }",
                  error.display() + " at path " + shown);
}

// Empty for a wrapped error too, so read the code before calling at_path().
std::optional<int> IoError::os_code() const {
    if (const auto* os = std::get_if<Os>(&repr_)) return os->code;
    return std::nullopt;
}

std::string IoError::debug() const {
    const std::string kind{kind_name(kind_)};
    return std::visit(
        [&](const auto& repr) -> std::string {
            using R = std::decay_t<decltype(repr)>;
            if constexpr (std::is_same_v<R, Os>) {
                return "Os { code: " + std::to_string(repr.code) + ", kind: " + kind +
                       ", message: " + runner::quoted(os_error_message(repr.code)) + " }";
            } else if constexpr (std::is_same_v<R, Simple>) {
                return "Kind(" + kind + ")";
            } else if constexpr (std::is_same_v<R, Message>) {
                return "Error { kind: " + kind + ", message: " + runner::quoted(repr.text) + " }";
            } else {
                // inner_debug goes in unquoted because it is already a structured rendering, while
                // the plain texts above are quoted. This branch takes whatever the tests above did
                // not, so a new alternative needs its own test.
                return "Custom { kind: " + kind + ", error: " + repr.inner_debug + " }";
            }
        },
        repr_);
}

std::string IoError::display() const {
    return std::visit(
        [&](const auto& repr) -> std::string {
            using R = std::decay_t<decltype(repr)>;
            if constexpr (std::is_same_v<R, Os>) {
                // The message is fetched at each rendering; the value itself holds just the
                // number.
                return os_error_message(repr.code) + " (os error " + std::to_string(repr.code) + ")";
            } else if constexpr (std::is_same_v<R, Simple>) {
                return std::string{kind_description(kind_)};
            } else if constexpr (std::is_same_v<R, Message>) {
                return repr.text;
            } else {
                return repr.inner_display;
            }
        },
        repr_);
}

}  // namespace runner
