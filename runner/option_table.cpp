/*
 * Defines the runner's options as compile-time data and has the compiler check their order.
 * `help_text` walks the rows from first to last and `option_row` uses an id as an index into them,
 * so a row's position is both its place on the help screen and its key. A new option needs an id
 * in `OptionId` and a row at the same position here; the id goes before `NocaptureAlias`, from
 * which `option_count` is computed.
 */
#include "runner/option_table.hpp"

#include "runner/report/report_formats.hpp"

namespace runner {
namespace {

// Compares each row's id with its index. Were the `list` row (id 6) left out, `fail-fast` (id 7)
// would stand at index 6 and the check would fail. A missing last row is caught too: the array is
// then filled up with a row whose id is 0, not 23.
constexpr bool rows_stand_at_their_ids(const std::array<OptionRow, option_count>& table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (static_cast<std::size_t>(table[i].id) != i) return false;
    }
    return true;
}

}  // namespace

// Being constexpr lets the assertion below read the rows, and requires every value in them to be a
// constant, the two `format_option_` ones included. Other files can still link to the table
// because the header declares it extern first; a constexpr variable alone would stay local to this
// file. A non-empty value hint is what makes `takes_value` true, so a hint added to a flag just
// for display would turn it into an option with a value.
constexpr std::array<OptionRow, option_count> option_table{{
    {OptionId::IncludeIgnored, "include-ignored", '\0', "", "Run ignored and not ignored tests"},
    {OptionId::Ignored, "ignored", '\0', "", "Run only ignored tests"},
    {OptionId::ForceRunInProcess, "force-run-in-process", '\0', "",
     "Forces tests to run in-process when panic=abort"},
    {OptionId::ExcludeShouldPanic, "exclude-should-panic", '\0', "", "Excludes tests marked as should_panic"},
    {OptionId::Test, "test", '\0', "", "Run tests and not benchmarks"},
    {OptionId::Bench, "bench", '\0', "", "Run benchmarks instead of tests"},
    {OptionId::List, "list", '\0', "", "List all tests and benchmarks"},
    {OptionId::FailFast, "fail-fast", '\0', "", "Don't start new tests after the first failure"},
    {OptionId::Help, "help", 'h', "", "Display this message"},
    {OptionId::Logfile, "logfile", '\0', "PATH", "Write logs to the specified file (deprecated)"},
    {OptionId::NoCapture, "no-capture", '\0', "",
     "don't capture stdout/stderr of each task, allow printing directly"},
    {OptionId::TestThreads, "test-threads", '\0', "n_threads",
     "Number of threads used for running tests in parallel"},
    {OptionId::Skip, "skip", '\0', "FILTER",
     "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    {OptionId::Quiet, "quiet", 'q', "",
     "Display one character per test instead of one line. Alias to --format=terse"},
    {OptionId::Exact, "exact", '\0', "", "Exactly match filters rather than by substring"},
    {OptionId::Colour, "color", '\0', "auto|always|never",
     "Configure coloring of output:\n"
     "            auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
     "            always = always colorize output;\n"
     "            never  = never colorize output;"},
    {OptionId::Format, "format", '\0', format_option_hint, format_option_description},
    {OptionId::ShowOutput, "show-output", '\0', "", "Show captured stdout of successful tests"},
    {OptionId::Unstable, "", 'Z', "unstable-options",
     "Turn on the flags that only experimental builds of the toolchain accept:\n"
     "            unstable-options = Allow use of experimental features"},
    {OptionId::ReportTime, "report-time", '\0', "",
     "Show execution time of each test.\n"
     "\n"
     "The warn and critical thresholds that color the reported times are read from the "
     "`TEST_TIME_UNIT`, `TEST_TIME_INTEGRATION` and `TEST_TIME_DOCTEST` environment variables.\n"
     "\n"
     "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
     "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
     "            is 0.5 seconds, and the critical time is 2 seconds.\n"
     "\n"
     "Not available for --format=terse"},
    {OptionId::EnsureTime, "ensure-time", '\0', "",
     "Treat excess of the test execution time limit as error.\n"
     "\n"
     "The limits it enforces are read from the same three variables, `TEST_TIME_UNIT`, "
     "`TEST_TIME_INTEGRATION` and `TEST_TIME_DOCTEST`.\n"
     "\n"
     "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
     "\n"
     "`CRITICAL_TIME` here means the limit that should not be exceeded by test."},
    {OptionId::Shuffle, "shuffle", '\0', "", "Run tests in random order"},
    {OptionId::ShuffleSeed, "shuffle-seed", '\0', "SEED",
     "Run tests in random order; seed the random number generator with SEED"},
    {OptionId::NocaptureAlias, "nocapture", '\0', "", "Deprecated, use `--no-capture`", true},
}};

// The parser finds an option's row by its id; a row out of place would answer for another option.
static_assert(rows_stand_at_their_ids(option_table),
              "option_table: every row must stand at the position of its OptionId, in the enum's order");

}  // namespace runner
