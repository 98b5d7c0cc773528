// The report interface that every output style implements, and the counters it reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io_error.hpp"
#include "runner/registry_entry.hpp"
#include "runner/run_events.hpp"
#include "runner/run_options.hpp"
#include "runner/time_limits.hpp"

namespace runner {

inline constexpr int FAILURE_STATUS = 101;

// One fact of the run in a report file's properties ("retries", "2").
struct ReportProperty {
    std::string name;
    std::string value;
};

// What a report file says of the run beyond the console's form.
struct FileReport {
    // The suite, with its shard in a sharded run and its test in a CTest part.
    std::string suite_name;
    // The shard's index; in a CTest part, its test's place in the registry.
    std::uint64_t id = 0;
    std::string hostname;
    // When the run started: ISO 8601 in UTC with milliseconds and the zone ("...T17:03:48.125Z").
    std::string timestamp;
    // The program's name, every test case's class.
    std::string program = "test";
    std::vector<ReportProperty> properties = {};
    // A sharded run's shard, for the JSON file's closing line.
    std::optional<Shard> shard = std::nullopt;
};

// How a report is written: the style, and what the options and the console decide for it. Each
// style reads the fields it has a use for.
struct ReportSettings {
    OutputFormat format = OutputFormat::Pretty;
    bool colour = false;
    // Results arrive out of start order, so the pretty style writes each result line whole when
    // its test finishes.
    bool concurrent = false;
    // Show each test's time, coloured by its thresholds (pretty).
    std::optional<TimeLimits> time_limits = std::nullopt;
    // The summary, or the document, carries the output of passing tests too.
    bool show_output = false;
    // Set for a report file, whose reader is a CI dashboard: the document says where and when it
    // ran, every test's time and every failure's reason (the console forms stay as they are).
    std::optional<FileReport> file = std::nullopt;
};


struct TestWithOutput {
    TestEntry entry;
    std::string output;
};

struct RunTally {
    std::size_t total = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t filtered_out = 0;
    // Named by the summary line and the JSON summary; no test is ever measured, so it stays 0.
    std::size_t measured = 0;
    std::optional<std::chrono::nanoseconds> suite_time;
    // Tests that passed after failing; counted, and shown in the summary, only when retries are on.
    std::optional<std::size_t> flaky;
    std::vector<TestWithOutput> successes;
    std::vector<TestWithOutput> failures;
    std::vector<TestWithOutput> ignored_tests;
    std::vector<TestWithOutput> overtime_tests;
};

struct ListingTally {
    std::size_t tests = 0;
    std::size_t ignored = 0;
};

// A style writes what it shows; the calls it has nothing to show for write nothing.
class ReportWriter {
public:
    virtual ~ReportWriter() = default;
    virtual IoStatus begin_listing() { return {}; }
    virtual IoStatus list_entry(const TestEntry&, std::string_view /*kind_text*/) { return {}; }
    virtual IoStatus end_listing(const ListingTally&) { return {}; }
    virtual IoStatus begin_run(std::size_t test_count, std::optional<std::uint64_t> seed) = 0;
    virtual IoStatus test_started(const TestEntry&) { return {}; }
    virtual IoStatus test_running_long(const TestEntry&) { return {}; }
    virtual IoStatus test_finished(const FinishedTest& test) = 0;
    // Selected tests the run ends without running, before `end_run`.
    virtual IoStatus tests_not_run(const event::NotRun&) { return {}; }
    // True when the run succeeded.
    virtual IoResult<bool> end_run(const RunTally& tally) = 0;
    // Instead of `end_run` when the run was interrupted; `tally` counts the stopped tests as
    // failed. The console styles have shown what they show as it happened and add nothing.
    virtual IoStatus end_interrupted_run(const RunTally& /*tally*/, const event::Interrupted& /*interrupted*/) {
        return {};
    }
};

}  // namespace runner
