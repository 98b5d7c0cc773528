#include "scenario/stream_match.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "process/file_system.hpp"
#include "runner/failure_hook.hpp"
#include "runner/run_stop.hpp"
#include "scenario/blessing.hpp"
#include "scenario/golden_files.hpp"
#include "scenario/path_spelling.hpp"
#include "scenario/suite_settings.hpp"
#include "tool/line_diff.hpp"
#include "tool/tool_location.hpp"
#include "tool/tool_search.hpp"
#include "tool/transcript.hpp"

namespace golden {
namespace {

std::string_view whole_lines_within(std::string_view text, std::size_t bound) {
    if (text.size() <= bound) return text;
    const std::size_t line_end = text.rfind('\n', bound - 1);
    return text.substr(0, line_end == std::string_view::npos ? bound : line_end + 1);
}

[[noreturn]] void refuse_blessing(const StreamCheck& check, std::string_view reason, runner::SourceLocation where) {
    runner::raise_failure(shown_golden_file(check.golden_name, check.extension) + " was not blessed: " +
                              std::string{reason},
                          where);
}

}  // namespace

std::vector<std::string> path_forms(const std::filesystem::path& path) {
    std::vector<std::string> forms;
    if (path.empty()) return forms;
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute.empty() ? path : absolute, ignored);
    for (std::filesystem::path form : {path, absolute, resolved}) {
        // "/tmp/" prints as "/tmp" as often as not; a root would stand in every path.
        while (form.has_relative_path() && !form.has_filename()) form = form.parent_path();
        if (form.empty() || !form.has_relative_path()) continue;
        for (std::string text : {runner::utf8_lossy(runner::path_utf8(form)), slash_path(form)}) {
            if (std::find(forms.begin(), forms.end(), text) == forms.end()) forms.push_back(std::move(text));
        }
    }
    for (std::string text : platform_path_forms(path)) {
        if (!text.empty() && std::find(forms.begin(), forms.end(), text) == forms.end()) forms.push_back(std::move(text));
    }
    return forms;
}

void add_parent_steps(std::vector<PathPlaceholder>& paths) {
    for (PathPlaceholder& path : paths) {
        const std::size_t count = path.forms.size();
        for (std::size_t i = 0; i < count; ++i) {
            const std::string form = path.forms[i];
            const std::size_t last = form.find_last_of("/\\");
            if (last == std::string::npos || last + 1 == form.size()) continue;
            const char separator = form[last];
            path.forms.push_back(form + separator + ".." + separator + form.substr(last + 1));
        }
    }
}

Placeholders run_placeholders(const std::filesystem::path& home, const std::filesystem::path& tool,
                              std::span<const OwnPlaceholder> own) {
    Placeholders placeholders;
    placeholders.paths.push_back({std::string{home_placeholder}, path_forms(home)});
    // Among paths of the same length the first is written. The temporary folder before the
    // working directory: a suite started in /tmp has not made it the tool's. The working directory
    // before the root: a suite started in the checkout (as when blessing from a shell) has the root
    // as its working directory, and a printed working directory must read back under CTest.
    auto tmp = files::temp_dir();
    placeholders.paths.push_back({std::string{tmp_placeholder}, tmp ? path_forms(*tmp) : std::vector<std::string>{}});
    std::error_code no_cwd;
    const std::filesystem::path cwd = std::filesystem::current_path(no_cwd);
    placeholders.paths.push_back({std::string{cwd_placeholder}, no_cwd ? std::vector<std::string>{} : path_forms(cwd)});
    placeholders.paths.push_back({std::string{root_placeholder}, path_forms(project_root())});
    // A bare name runs as the program PATH finds, and prints as that path.
    const std::optional<std::filesystem::path> found = found_on_path(tool);
    placeholders.paths.push_back({std::string{tool_placeholder}, path_forms(found ? *found : tool)});
    add_parent_steps(placeholders.paths);
    placeholders.own.assign(own.begin(), own.end());
    placeholders.ignore_case = path_names_ignore_case();
    return placeholders;
}

std::string mismatch_message(const StreamCheck& check, std::string_view golden_text, std::string_view actual_text,
                             const Placeholders& placeholders, const std::optional<StreamCut>& cut) {
    std::string message = std::string{check.golden_name} + " " + std::string{check.stream} + " does not match " +
                          shown_golden_file(check.golden_name, check.extension);
    // The whole of both sides (the output as far as the output limit kept it), so the diff shows
    // the lines that differ wherever they are.
    const std::string expected = joined_lines(golden_text);
    const std::string actual = golden_form(expected, actual_text, placeholders);
    std::string diff = line_diff(expected, actual);
    if (!diff.empty()) {
        message += " (- expected, + actual):\n";
        const std::string_view shown = whole_lines_within(diff, message_side_limit);
        message += shown;
        if (shown.size() < diff.size()) {
            message += "  [" + std::to_string(diff.size() - shown.size()) + " more bytes of the diff, left out]\n";
        }
        message.pop_back();
    }
    if (cut) message += '\n' + cut_note(*cut);
    return message;
}

void check_stream_matches(const StreamCheck& check, const Placeholders& placeholders, runner::SourceLocation where) {
    const bool bless = check.bless;
    std::optional<StreamCut> cut;
    if (check.bytes.cut()) cut = StreamCut{check.stream, check.bytes.size(), check.bytes.total()};
    // The first bytes of a longer output, or what leftovers happened to write before they were
    // stopped, are no expectation to keep.
    if (bless && cut) refuse_blessing(check, cut_note(*cut), where);
    if (bless && check.held_open) {
        refuse_blessing(check,
                        "processes the run left behind held its output open until they were stopped, so it holds "
                        "whatever they wrote by then",
                        where);
    }
    const std::filesystem::path file = golden_file(check.golden_name, check.extension);
    std::string golden_bytes;
    bool missing = false;
    if (bless) {
        // A file that cannot be read is written afresh, an empty output as an empty file.
        if (auto held = files::read_file(file)) {
            golden_bytes = std::move(*held);
        } else {
            missing = true;
        }
    } else {
        golden_bytes = read_golden_text(file, where);
    }
    const std::string golden_text = runner::utf8_lossy(golden_bytes);
    const std::string actual_text = runner::utf8_lossy(check.bytes.view());
    // A match in progress ends with the test's time limit or an interruption.
    Placeholders bounded = placeholders;
    const auto started = std::chrono::steady_clock::now();
    const std::optional<ToolTimeout> limit = scenario_settings().tool.limits.time_limit;
    bounded.stop = [started, limit] {
        return runner::stop_requested() || (limit && std::chrono::steady_clock::now() - started > limit->limit);
    };
    try {
        if (!cut && !missing && text_matches(golden_text, actual_text, bounded)) return;
        if (bless) {
            bless_text(check.golden_name, check.extension, golden_form(golden_text, actual_text, bounded), where);
            return;
        }
        runner::raise_failure_because(mismatch_message(check, golden_text, actual_text, bounded, cut),
                                      std::string{check.stream} + " of " + std::string{check.golden_name} +
                                          " does not match " + shown_golden_file(check.golden_name, check.extension) +
                                          "\n-: the golden file's lines, +: the tool's",
                                      where);
    } catch (const MatchStopped&) {
        const std::string reason = runner::stop_requested()
                                       ? std::string{"the run was stopped"}
                                       : "it took longer than the time limit of " + limit->seconds + " s (GOLDEN_TOOL_TIMEOUT)";
        runner::raise_failure(std::string{check.golden_name} + " " + std::string{check.stream} + " was not compared with " +
                                  shown_golden_file(check.golden_name, check.extension) + ": " + reason,
                              where);
    }
}

}  // namespace golden
