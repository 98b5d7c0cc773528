/*
 * Turns the entries of a folder into rows of the test registry. `find_cases` filters and sorts the
 * names, then parses the text it could read, just to learn which lines a listing should point at;
 * `registry_with_cases` joins the result with the scenarios. A case's row carries a pointer to its
 * `CaseContext`, which `case_body` casts back when the runner calls it. `unused_case_files`
 * applies the same name test the other way round, so the two agree on what a case is.
 */
#include "scenario/case_discovery.hpp"

#include <algorithm>
#include <system_error>
#include <variant>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "runner/console/terminal.hpp"
#include "scenario/case_file.hpp"
#include "scenario/golden_files.hpp"
#include "tool/tool_location.hpp"

namespace golden {
namespace {

// The size test refuses a name that is nothing but the extension, since its stem would be empty.
// What comes back is the escaped name, so it may differ from the name on disk.
std::optional<std::string> case_name(const std::filesystem::path& entry) {
    std::string name = escaped_name(runner::path_utf8(entry.filename()));
    if (name.size() <= case_extension.size() || !name.ends_with(case_extension)) return std::nullopt;
    return name;
}

// The body every case's row runs: the case its context names, with the suite's settings.
std::optional<std::string> case_body(const void* context) {
    // The cast holds because `registry_with_cases` sets this body and a `CaseContext` pointer
    // together, on the same row.
    const CaseContext& handed = *static_cast<const CaseContext*>(context);
    run_case(handed.found->source, *handed.settings);
    return std::nullopt;
}

}  // namespace

std::string escaped_name(std::string_view bytes) {
    std::string name;
    // An invalid sequence is escaped byte by byte: the bytes 61 FF 62 become the text a\xFFb. The
    // loop ends only because the decoder reports a length of at least one, for invalid input too.
    while (!bytes.empty()) {
        const runner::Utf8Char ch = runner::decode_utf8(bytes);
        if (ch.valid) {
            name.append(bytes.substr(0, ch.length));
        } else {
            for (const char byte : bytes.substr(0, ch.length)) {
                name += "\\x";
                runner::append_hex_byte(name, static_cast<unsigned char>(byte), true);
            }
        }
        bytes.remove_prefix(ch.length);
    }
    return name;
}

std::filesystem::path cases_dir() { return project_root() / cases_folder; }

std::deque<FoundCase> find_cases(const std::filesystem::path& dir) {
    std::vector<std::pair<std::string, std::filesystem::path>> named;
    std::error_code error;
    // With the error code overloads a missing folder gives no exception but an empty loop, and an
    // error midway ends it with the names read so far.
    for (std::filesystem::directory_iterator it{dir, error}, end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->is_directory(ignored)) continue;
        if (std::optional<std::string> name = case_name(it->path())) named.emplace_back(std::move(*name), it->path());
    }
    // Directory order is unspecified, so the sort makes it fixed.
    std::sort(named.begin(), named.end());
    std::deque<FoundCase> cases;
    for (auto& [name, path] : named) {
        const std::string stem = name.substr(0, name.size() - case_extension.size());
        FoundCase found;
        // The last field is asked of the name on disk, because `name` is escaped by now and would
        // hide bad bytes.
        found.source = {"golden_" + stem, path, std::string{cases_folder} + "/" + name,
                        runner::is_utf8(runner::path_utf8(path.filename()))};
        found.listed_path = "tests\\cases\\" + name;
        // The listing points at the steps; a file that is no case is still listed, at its start.
        if (runner::IoResult<std::string> text = runner::files::read_file(path)) {
            const auto parsed = parse_case(*text, false);
            if (const auto* file = std::get_if<CaseFile>(&parsed); file && !file->steps.empty()) {
                found.first_line = file->steps.front().at.line;
                found.last_line = file->steps.back().at.line;
            } else if (const auto* bad = std::get_if<CaseError>(&parsed)) {
                found.first_line = found.last_line = bad->at.line;
                found.first_column = bad->at.column;
            }
        }
        cases.push_back(std::move(found));
    }
    return cases;
}

SuiteRegistry registry_with_cases(std::span<const runner::TestEntry> scenarios, const std::deque<FoundCase>& cases,
                                  const SuiteSettings& settings) {
    SuiteRegistry registry;
    registry.entries.assign(scenarios.begin(), scenarios.end());
    for (runner::TestEntry& entry : registry.entries) entry.context = &settings;
    for (const FoundCase& found : cases) {
        // The search covers the scenarios alone; it runs before the row is added, so a clash
        // leaves a partly filled and unsorted registry beside the error text.
        const auto clash = std::find_if(scenarios.begin(), scenarios.end(),
                                        [&](const runner::TestEntry& entry) { return entry.name == found.source.test_name; });
        if (clash != scenarios.end()) {
            std::string at{clash->source_path};
            std::replace(at.begin(), at.end(), '\\', '/');
            registry.error = found.source.shown + " would be the test " + found.source.test_name +
                             ", which is the scenario at " + at + ":" +
                             std::to_string(clash->start_line) +
                             "; give the case file another name, or the scenario";
            return registry;
        }
        // The address taken from `emplace_back` stays good as more cases follow, because a deque
        // does not move its elements when it grows at the end; a vector would.
        registry.entries.push_back({.name = found.source.test_name,
                                    .source_path = found.listed_path,
                                    .start_line = found.first_line,
                                    .start_col = found.first_column,
                                    .end_line = found.last_line,
                                    .end_col = 1,
                                    .kind = runner::TestKind::Integration,
                                    .context_body = case_body,
                                    .context = &registry.case_contexts.emplace_back(CaseContext{&found, &settings})});
    }
    // Sorting moves the rows but not the contexts they point to.
    std::stable_sort(registry.entries.begin(), registry.entries.end(),
                     [](const runner::TestEntry& a, const runner::TestEntry& b) { return a.name < b.name; });
    return registry;
}

std::vector<std::string> unused_case_files(const std::filesystem::path& dir) {
    std::vector<std::string> unused;
    std::error_code error;
    for (std::filesystem::directory_iterator it{dir, error}, end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // A folder counts as unused even when its name ends like a case file's, just as
        // `find_cases` passes it over.
        if (!it->is_directory(ignored) && case_name(it->path())) continue;
        unused.push_back(runner::utf8_lossy(runner::path_utf8(it->path().filename())));
    }
    std::sort(unused.begin(), unused.end());
    return unused;
}

void report_unused_case_files() {
    std::string lines;
    for (const std::string& name : unused_case_files(cases_dir())) {
        lines += "unused file in the cases folder: " + std::string{cases_folder} + "/" + name + " (not NAME" +
                 std::string{case_extension} + ", so no test reads it)\n";
    }
    // A failed write is ignored, so this notice cannot change the outcome of a run.
    if (!lines.empty()) (void)runner::write_stderr(lines);
}

}  // namespace golden
