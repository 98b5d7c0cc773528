#include "runner/ci_environment.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "runner/failure_hook.hpp"
#include "runner/settings_table.hpp"

namespace runner {
namespace {

// Beyond this a failing test only holds the run up.
constexpr std::uint64_t most_retries = 100;

std::optional<std::string> non_empty(const EnvLookup& env, const char* name) {
    std::optional<std::string> value = runner_setting(name, env);
    if (value && value->empty()) return std::nullopt;
    return value;
}

[[noreturn]] void refuse(std::string_view name, std::string_view value, std::string_view should_be) {
    raise_failure(setting_refusal(name, value, should_be));
}

std::optional<Shard> read_shard(const EnvLookup& env) {
    const std::optional<std::string> total_text = non_empty(env, "TEST_TOTAL_SHARDS");
    const std::optional<std::string> index_text = non_empty(env, "TEST_SHARD_INDEX");
    if (!total_text && !index_text) return std::nullopt;
    if (!total_text) {
        raise_failure("TEST_SHARD_INDEX is set without TEST_TOTAL_SHARDS; set both, or neither.");
    }
    const std::optional<std::uint64_t> total = parse_decimal(*total_text);
    // Zero is refused before *total - 1 is used in the messages below, where it would wrap around.
    if (!total || *total == 0) refuse("TEST_TOTAL_SHARDS", *total_text, "a positive integer");
    if (!index_text) {
        raise_failure("TEST_SHARD_INDEX is unset, should be the shard's number from 0 to " + std::to_string(*total - 1) +
                      " with TEST_TOTAL_SHARDS=" + std::to_string(*total) + ".");
    }
    const std::optional<std::uint64_t> index = parse_decimal(*index_text);
    // With 4 shards the indices 0 to 3 pass and 4 is refused, so a returned index is below its
    // total.
    if (!index || *index >= *total) {
        refuse("TEST_SHARD_INDEX", *index_text,
               "a number from 0 to " + std::to_string(*total - 1) + " (below TEST_TOTAL_SHARDS=" +
                   std::to_string(*total) + ")");
    }
    return Shard{*index, *total};
}

std::uint64_t read_retries(const EnvLookup& env) {
    const std::optional<std::string> text = non_empty(env, "GOLDEN_RETRIES");
    if (!text) return 0;
    const std::optional<std::uint64_t> retries = parse_decimal(*text);
    if (!retries || *retries > most_retries) {
        refuse("GOLDEN_RETRIES", *text, "a whole number from 0 to " + std::to_string(most_retries));
    }
    return *retries;
}

std::size_t read_worker_stack(const EnvLookup& env) {
    const std::optional<std::string> value = runner_setting("TEST_MIN_STACK", env);
    if (!value) return default_worker_stack;
    const NumberParse parsed = parse_number(*value);
    const auto* bytes = std::get_if<std::uint64_t>(&parsed);
    if (bytes == nullptr || *bytes > SIZE_MAX) return default_worker_stack;
    // A smaller stack overflows inside the suite's own bodies and takes the whole process
    // down, so a lower value is raised to this.
    constexpr std::size_t floor = 512 * 1024;
    return std::max(static_cast<std::size_t>(*bytes), floor);
}

bool read_fail_fast(const EnvLookup& env) {
    const std::optional<std::string> text = non_empty(env, "TESTBRIDGE_TEST_RUNNER_FAIL_FAST");
    if (!text || *text == "0") return false;
    if (*text == "1") return true;
    refuse("TESTBRIDGE_TEST_RUNNER_FAIL_FAST", *text, "1 or 0");
}

bool read_fail_without_tests(const EnvLookup& env) {
    const std::optional<std::string> text = non_empty(env, "GOLDEN_NO_TESTS");
    if (!text || *text == "pass") return false;
    if (*text == "fail") return true;
    refuse("GOLDEN_NO_TESTS", *text, "pass or fail");
}

// A report file's path, refused where a directory stands.
std::optional<std::string> read_report_path(const EnvLookup& env, const char* name, const char* fallback) {
    std::optional<std::string> path = non_empty(env, name);
    std::string_view named = name;
    // The fallback is read only when the first variable is unset or empty; `named` follows it, so
    // that the message blames the variable the path came from.
    if (!path && fallback != nullptr) {
        path = non_empty(env, fallback);
        named = fallback;
    }
    if (path && is_directory(*path)) {
        raise_failure(std::string(named) + " names `" + utf8_lossy(*path) +
                      "`, which cannot be written: it is a directory.");
    }
    return path;
}

// `path` with ".PART" before its extension: "report.xml" and "golden_setup" give
// "report.golden_setup.xml"; a name without an extension ends in ".PART".
std::string part_path(const std::string& path, std::string_view part) {
    // The directory stays and only the last extension is split off: "out/a.tar.gz" with the part
    // "x" gives "out/a.tar.x.gz".
    const std::filesystem::path named = utf8_path(path);
    std::filesystem::path parted = named;
    parted.replace_filename(path_utf8(named.stem()) + "." + std::string(part) + path_utf8(named.extension()));
    return path_utf8(parted);
}

// Whether `path` names what a report is written into as it stands, a device, a FIFO, a socket
// or this run's own output, rather than a file of its own: a part's name beside it would make
// a new plain file there (`/dev/stdout.golden_setup`), or fail.
bool written_where_it_stands(const std::string& path) {
    IoResult<PathTarget> target = path_target(path);
    return target && target->kind == PathTarget::Kind::Special;
}

}  // namespace

void apply_ci_environment(RunOptions& options, const EnvLookup& env) {
    options.shard = read_shard(env);
    options.retries = read_retries(env);
    options.worker_stack = read_worker_stack(env);
    if (options.filters.empty()) {
        if (std::optional<std::string> only = non_empty(env, "TESTBRIDGE_TEST_ONLY")) options.filters.push_back(*only);
    }
    if (read_fail_fast(env)) options.fail_fast = true;
    options.fail_without_tests = read_fail_without_tests(env);
    options.junit_file = read_report_path(env, "GOLDEN_JUNIT_FILE", "XML_OUTPUT_FILE");
    options.json_file = read_report_path(env, "GOLDEN_JSON_FILE", nullptr);
    if (const std::optional<std::string> part = non_empty(env, "GOLDEN_REPORT_PART")) {
        options.report_part = *part;
        for (std::optional<std::string>* file : {&options.junit_file, &options.json_file}) {
            if (*file && !written_where_it_stands(**file)) *file = part_path(**file, *part);
        }
    }
    // Compared as files: two spellings of one path, or a link to the other, are one file. Each
    // report is renamed over its file at the end, so one file would keep only one of them; what
    // is written where it stands (the null device, a terminal) takes both as they come.
    if (options.junit_file && options.json_file && !written_where_it_stands(*options.junit_file) &&
        same_file(*options.junit_file, *options.json_file)) {
        raise_failure("GOLDEN_JSON_FILE names the JUnit report's file too (`" + utf8_lossy(*options.json_file) +
                      "`); give each report a file of its own.");
    }
    // The log is written from its start and a report file is renamed over its name at the end: one
    // file for both would keep only the report. A device takes both as they come.
    if (options.logfile && !written_where_it_stands(*options.logfile)) {
        const std::pair<const char*, const std::optional<std::string>*> reports[] = {
            {"GOLDEN_JUNIT_FILE", &options.junit_file}, {"GOLDEN_JSON_FILE", &options.json_file}};
        for (const auto& [name, file] : reports) {
            if (!*file || !same_file(**file, *options.logfile)) continue;
            raise_failure(std::string(name) + " names the log file too (`" + utf8_lossy(**file) +
                          "`); give the report a file of its own.");
        }
    }
}

void apply_ci_environment(RunOptions& options) { apply_ci_environment(options, env_var_os); }

RunMarkers::RunMarkers(const EnvLookup& env) {
    const auto make = [](const char* name, const std::string& path) {
        IoResult<FileHandle> made = create_file(path, CreateMode::Replace);
        if (!made) {
            raise_failure(std::string(name) + " names `" + utf8_lossy(path) +
                          "`, which cannot be written: " + made.error().display());
        }
        // Closed without writing anything: the marker is the file's presence, not its content.
        close_file(*made);
    };
    if (std::optional<std::string> status = non_empty(env, "TEST_SHARD_STATUS_FILE")) {
        make("TEST_SHARD_STATUS_FILE", *status);
    }
    premature_exit_file_ = non_empty(env, "TEST_PREMATURE_EXIT_FILE");
    if (premature_exit_file_) make("TEST_PREMATURE_EXIT_FILE", *premature_exit_file_);
}

RunMarkers::RunMarkers() : RunMarkers(env_var_os) {}

// Call this only once the run has come to its regular end, because until then the file marks a run
// cut short. A failed removal is not reported.
void RunMarkers::ended_by_itself() {
    if (premature_exit_file_) (void)remove_file(*premature_exit_file_);
}

}  // namespace runner
