// Every report format in one table: its name on the command line, its line in the help screen,
// whether it needs -Z unstable-options, the form its listing takes and how its writer is made.
// A new format is a value of `OutputFormat`, a row here and its writer.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include "runner/run_options.hpp"

namespace runner {

class ConsoleOut;
class ReportWriter;
struct ReportSettings;

struct ReportFormat {
    OutputFormat id;
    std::string_view name;
    std::string_view help;  // its line under --format in the help screen
    bool experimental;      // accepted only with -Z unstable-options
    OutputFormat listed_as;
    std::unique_ptr<ReportWriter> (*make_writer)(ConsoleOut& out, const ReportSettings& settings);
};

std::unique_ptr<ReportWriter> make_pretty_report(ConsoleOut& out, const ReportSettings& settings);
std::unique_ptr<ReportWriter> make_terse_report(ConsoleOut& out, const ReportSettings& settings);
std::unique_ptr<ReportWriter> make_json_report(ConsoleOut& out, const ReportSettings& settings);
std::unique_ptr<ReportWriter> make_junit_report(ConsoleOut& out, const ReportSettings& settings);

// In the order the help screen and the refusal of an unknown name list them.
inline constexpr std::array<ReportFormat, 4> report_formats{{
    {OutputFormat::Pretty, "pretty", "Print verbose output", false, OutputFormat::Pretty, make_pretty_report},
    {OutputFormat::Terse, "terse", "Display one character per test", false, OutputFormat::Terse, make_terse_report},
    {OutputFormat::Json, "json", "Output a json document", true, OutputFormat::Json, make_json_report},
    // JUnit has no listing form of its own.
    {OutputFormat::Junit, "junit", "Output a JUnit document", true, OutputFormat::Pretty, make_junit_report},
}};

constexpr const ReportFormat* find_report_format(std::string_view name) {
    for (const ReportFormat& format : report_formats) {
        if (format.name == name) return &format;
    }
    return nullptr;
}

constexpr const ReportFormat& report_format(OutputFormat id) {
    for (const ReportFormat& format : report_formats) {
        if (format.id == id) return format;
    }
    return report_formats.front();
}

namespace report_formats_detail {

// Text built from the table when the program is compiled, kept for the option table's views.
struct FixedText {
    std::array<char, 512> chars{};
    std::size_t size = 0;

    constexpr void append(std::string_view text) {
        for (const char c : text) chars[size++] = c;
    }
    constexpr void append(std::size_t count, char c) {
        for (std::size_t i = 0; i < count; ++i) chars[size++] = c;
    }
    constexpr std::string_view view() const { return {chars.data(), size}; }
};

constexpr FixedText names_joined_by(std::string_view separator, std::string_view last_separator) {
    FixedText text;
    for (std::size_t i = 0; i < report_formats.size(); ++i) {
        if (i != 0) text.append(i + 1 == report_formats.size() ? last_separator : separator);
        text.append(report_formats[i].name);
    }
    return text;
}

constexpr FixedText format_option_description() {
    std::size_t widest = 0;
    for (const ReportFormat& format : report_formats) widest = format.name.size() > widest ? format.name.size() : widest;
    FixedText text;
    text.append("Configure formatting of output:");
    for (std::size_t i = 0; i < report_formats.size(); ++i) {
        text.append("\n            ");
        text.append(report_formats[i].name);
        text.append(widest - report_formats[i].name.size(), ' ');
        text.append(" = ");
        text.append(report_formats[i].help);
        if (i + 1 != report_formats.size()) text.append(";");
    }
    return text;
}

inline constexpr FixedText option_hint = names_joined_by("|", "|");
inline constexpr FixedText option_description = format_option_description();
inline constexpr FixedText refusal_names = names_joined_by(", ", " or ");

}  // namespace report_formats_detail

// --format's value hint ("pretty|terse|json|junit") and help text, and the names as a refusal
// lists them ("pretty, terse, json or junit").
inline constexpr std::string_view format_option_hint = report_formats_detail::option_hint.view();
inline constexpr std::string_view format_option_description = report_formats_detail::option_description.view();
inline constexpr std::string_view format_names_in_prose = report_formats_detail::refusal_names.view();

}  // namespace runner
