// Where a check stands in the source, captured at the call site through a default argument.
// The standard type where the library has it; otherwise the compiler's builtins, which some
// compiler and library pairings we build with need (the library's type relies on a builtin the
// compiler lacks).
#pragma once

#include <cstdint>
#if __has_include(<source_location>)
#include <source_location>
#endif

namespace runner {

class SourceLocation {
public:
#ifdef __cpp_lib_source_location
    static constexpr SourceLocation current(
        std::source_location here = std::source_location::current()) noexcept {
        return SourceLocation{here.file_name(), here.line(), here.column()};
    }
#else
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            std::uint_least32_t line = __builtin_LINE(),
                                            std::uint_least32_t column = __builtin_COLUMN()) noexcept {
        return SourceLocation{file, line, column};
    }
#endif

    constexpr SourceLocation() noexcept = default;
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    constexpr std::uint_least32_t column() const noexcept { return column_; }

private:
    constexpr SourceLocation(const char* file, std::uint_least32_t line, std::uint_least32_t column) noexcept
        : file_(file), line_(line), column_(column) {}

    const char* file_ = "";
    std::uint_least32_t line_ = 0;
    std::uint_least32_t column_ = 0;
};

}  // namespace runner
