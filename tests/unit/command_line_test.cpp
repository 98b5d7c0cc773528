/*
 * Feeds literal argument lists and map-backed environment lookups to parse_command_line and checks
 * what comes back: a refusal text, a help text, or accepted options with their warning. The
 * helpers parse, accepted and refusal_of put the program name in front of the arguments and narrow
 * the outcome to the part a test compares. The last test passes accepted options on to
 * select_tests over a fixed list of names, so parsing and selection are checked together.
 * Variables are supplied through the lookup argument, which lets a test state exactly which ones
 * are set.
 */
#include "runner/command_line.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>

#include "runner/failure_hook.hpp"
#include "runner/selection.hpp"

namespace runner {
namespace {

using Env = std::map<std::string, std::string>;

// With this variable set, `-Z unstable-options` is accepted; without it the refusal table expects
// "the option `Z` needs an experimental build". Tests that add more variables start from a copy of
// this map.
const Env bootstrap{{"TEST_BOOTSTRAP", "1"}};

// The returned lookup holds its own copy of env, so a temporary map may be passed. The set behind
// read is held by pointer and must outlive the lookup.
EnvLookup lookup_in(const Env& env, std::set<std::string>* read = nullptr) {
    return [env, read](const char* name) -> std::optional<std::string> {
        // Noted before the search, so a name that was asked for but is not set is recorded too.
        if (read) read->insert(name);
        const auto found = env.find(name);
        // Unset gives nullopt while set but empty gives "", a difference the tests rely on: an
        // empty TEST_NOCAPTURE turns capture off, an unset one does not.
        if (found == env.end()) return std::nullopt;
        return found->second;
    };
}

// Takes the arguments by value so that the program name can be put in front of them, where the
// parser expects it. The help test looks for the same name in the usage line, so the two must
// change together.
ParseOutcome parse(std::vector<std::string> args, const Env& env = {}) {
    args.insert(args.begin(), "golden_vornik");
    return parse_command_line(args, lookup_in(env));
}

// The accepted options, or a test failure naming what came back instead.
RunOptions accepted(std::vector<std::string> args, const Env& env = {}) {
    // A wrong outcome is recorded as a nonfatal failure and default options are returned, so the
    // calling test runs on and may report follow-up mismatches. The first failure then carries the
    // real cause.
    ParseOutcome outcome = parse(std::move(args), env);
    if (const auto* refusal = std::get_if<Refusal>(&outcome)) {
        ADD_FAILURE() << "refused: " << refusal->text;
        return {};
    }
    if (std::holds_alternative<HelpRequested>(outcome)) {
        ADD_FAILURE() << "help requested";
        return {};
    }
    // The other two alternatives have been ruled out above, so this get succeeds; taking the
    // outcome as an rvalue lets the options be moved out instead of copied.
    return std::get<Accepted>(std::move(outcome)).options;
}

// Help and accepted options both come back as a marker that equals none of the expected texts, so
// a missing refusal shows up as an ordinary text mismatch in the caller.
std::string refusal_of(std::vector<std::string> args, const Env& env = {}) {
    const ParseOutcome outcome = parse(std::move(args), env);
    if (const auto* refusal = std::get_if<Refusal>(&outcome)) return refusal->text;
    return "<not refused>";
}

// One command line with its environment and the whole refusal text, compared for equality and not
// as a substring.
struct RefusalCase {
    std::vector<std::string> args;
    Env env;
    std::string text;
};

TEST(CommandLineTest, RefusesMalformedCommandLinesWithTheirExactText) {
    const std::string experimental = "needs an experimental build of the toolchain";
    // Many rows hold more than one mistake, and the expected text then pins which is reported
    // first. An unknown option beats a repeated one: `--list --list --bogus` names bogus. Repeated
    // or experimental flags are not reported in the order typed: `--show-output` twice before
    // `--list` twice names list, and `--ensure-time --fail-fast` names fail-fast. In the
    // `-h\xC3\xA9` row the two bytes form one UTF-8 character and must be reported whole. The
    // thread count 18446744073709551616 is 2^64, one more than 64 bits can hold.
    const std::vector<RefusalCase> cases = {
        // Reading the arguments.
        {{"--list", "--list"}, {}, "Option 'list' given more than once"},
        {{"-q", "--quiet"}, {}, "Option 'quiet' given more than once"},
        {{"-qq"}, {}, "Option 'quiet' given more than once"},
        {{"--show-output", "--show-output", "--list", "--list"}, {}, "Option 'list' given more than once"},
        {{"-Zunstable-options", "-Z", "unstable-options"}, bootstrap, "Option 'Z' given more than once"},
        {{"--nocapture", "--nocapture"}, {}, "Option 'nocapture' given more than once"},
        {{"--list", "--list", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"--list=yes"}, {}, "Option 'list' does not take an argument"},
        {{"--help="}, {}, "Option 'help' does not take an argument"},
        {{"--color"}, {}, "Argument to option 'color' missing"},
        {{"--list", "-Z"}, bootstrap, "Argument to option 'Z' missing"},
        {{"--colour", "always"}, {}, "Unrecognized option: 'colour'"},
        {{"--LIST"}, {}, "Unrecognized option: 'LIST'"},
        {{"--lis"}, {}, "Unrecognized option: 'lis'"},
        {{"--=x"}, {}, "Unrecognized option: ''"},
        {{"-x"}, {}, "Unrecognized option: 'x'"},
        {{"-h\xC3\xA9"}, {}, "Unrecognized option: '\xC3\xA9'"},
        {{"--help", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
        // Experimental options.
        {{"-Z", "unstable-options"}, {}, "the option `Z` " + experimental},
        {{"-Z", "unstable"}, bootstrap, "Unrecognized option to `Z`"},
        {{"-Z", "unstable-options", "--format", "json"}, {}, "the option `Z` " + experimental},
        {{"--format", "json"}, bootstrap, "the \"json\" format " + experimental + " and -Z unstable-options"},
        {{"--format=junit"}, {}, "the \"junit\" format " + experimental + " and -Z unstable-options"},
        {{"--ensure-time"}, {}, "the \"ensure-time\" flag " + experimental + " and -Z unstable-options"},
        {{"--ensure-time", "--fail-fast"}, {}, "the \"fail-fast\" flag " + experimental + " and -Z unstable-options"},
        {{"--exclude-should-panic", "--force-run-in-process"}, {},
         "the \"force-run-in-process\" flag " + experimental + " and -Z unstable-options"},
        {{"--report-time"}, {}, "the \"report-time\" flag " + experimental + " and -Z unstable-options"},
        {{"--shuffle", "--format", "json"}, {}, "the \"shuffle\" flag " + experimental + " and -Z unstable-options"},
        {{"--shuffle-seed", "1"}, {}, "the \"shuffle-seed\" option " + experimental + " and -Z unstable-options"},
        {{"-Z", "unstable-options", "--shuffle-seed", "abc"}, bootstrap,
         "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
        {{"-Zunstable-options", "--shuffle-seed="}, bootstrap,
         "argument for --shuffle-seed must be a number (error: cannot parse integer from empty string)"},
        // Values, in the order they are examined.
        {{"--include-ignored", "--ignored", "--color", "x"}, {},
         "the options --include-ignored and --ignored are mutually exclusive"},
        {{"--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads=+0"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads="}, {},
         "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty string)"},
        {{"--test-threads", "-1"}, {},
         "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {{"--test-threads", "2x"}, {},
         "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {{"--test-threads", "18446744073709551616"}, {},
         "argument for --test-threads must be a number > 0 (error: number too large to fit in target type)"},
        {{"--test-threads", "0", "--color", "x"}, {}, "argument for --test-threads must not be 0"},
        {{"--color="}, {}, "argument for --color must be auto, always, or never (was )"},
        {{"--color", "purple", "--format", "xml"}, {},
         "argument for --color must be auto, always, or never (was purple)"},
        {{"--color", "--"}, {}, "argument for --color must be auto, always, or never (was --)"},
        {{"--format", "JSON"}, bootstrap,
         "argument for --format must be pretty, terse, json or junit (was JSON)"},
    };
    // A nonfatal check lets the remaining rows run after a mismatch. The arguments are joined into
    // the message because several rows expect the same text, which alone would not tell them
    // apart.
    for (const RefusalCase& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += arg + " ";
        EXPECT_EQ(refusal_of(c.args, c.env), c.text) << "arguments: " << shown;
    }
}

TEST(CommandLineTest, FiltersStandAnywhereAndOptionValuesAreTakenVerbatim) {
    // An option that needs a value takes the next argument even if it looks like an option. Here
    // `--list` becomes a skip pattern and `-q` the log file, which is why list stays false and the
    // format stays Pretty below. A lone `-` is a filter, and `--skip=` adds an empty pattern
    // instead of being dropped.
    const RunOptions options = accepted(
        {"a", "--exact", "b", "-", "--skip", "--list", "c", "--skip=", "--logfile", "-q"});
    EXPECT_EQ(options.filters, (std::vector<std::string>{"a", "b", "-", "c"}));
    EXPECT_EQ(options.skip, (std::vector<std::string>{"--list", ""}));
    EXPECT_EQ(options.logfile, "-q");
    EXPECT_TRUE(options.exact);
    EXPECT_FALSE(options.list);
    EXPECT_EQ(options.format, OutputFormat::Pretty);
}

TEST(CommandLineTest, EverythingAfterDoubleDashIsAFilter) {
    // Only the first `--` is consumed as the end of the options. The second is kept as a filter,
    // and `-h` and `--bogus` after it neither ask for help nor cause a refusal.
    const RunOptions options = accepted({"--exact", "--", "--list", "--", "-h", "--bogus"});
    EXPECT_FALSE(options.list);
    EXPECT_TRUE(options.exact);
    EXPECT_EQ(options.filters, (std::vector<std::string>{"--list", "--", "-h", "--bogus"}));
}

TEST(CommandLineTest, HelpWinsOverValuesButNotOverReading) {
    // These lines can be read but hold values that would be refused without the help flag, such as
    // the colour purple or json without experimental options. The refusal table has the opposite
    // case: `--help --bogus` fails while reading, so help is not reached. The first list spells
    // out its type so that the element type of the others can be deduced.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-hq"}, {"-qh"}, {"--help", "--color", "purple"},
          {"--format", "json", "-h"}, {"-h", "-Z", "nonsense"}}) {
        const ParseOutcome outcome = parse(args);
        ASSERT_TRUE(std::holds_alternative<HelpRequested>(outcome)) << args.front();
        EXPECT_TRUE(std::get<HelpRequested>(outcome).text.starts_with(
            "Usage: golden_vornik [OPTIONS] [FILTERS...]\n"));
    }
    // An argument list without even a program name must be accepted, not indexed blindly. This
    // calls the parser directly because parse would add the name.
    const ParseOutcome bare = parse_command_line({}, lookup_in({}));
    EXPECT_TRUE(std::holds_alternative<Accepted>(bare));
}

TEST(CommandLineTest, ShortGroupsTakeTheRestAsValue) {
    EXPECT_EQ(accepted({"-Zunstable-options", "--format=json"}, bootstrap).format, OutputFormat::Json);
    // In `-qZunstable-options` the q is taken as a flag, and Z then takes the rest of the group as
    // its value. Terse shows that q still counted. In the next check nothing follows Z within the
    // group, so its value comes from the next argument.
    EXPECT_EQ(accepted({"-qZunstable-options"}, bootstrap).format, OutputFormat::Terse);
    EXPECT_EQ(accepted({"-qZ", "unstable-options", "--format", "junit"}, bootstrap).format,
              OutputFormat::Junit);
    // The value of TEST_BOOTSTRAP does not matter, "0" and empty included.
    for (const std::string value : {"0", "", "yes"}) {
        EXPECT_EQ(accepted({"-Z", "unstable-options", "--format", "json"}, {{"TEST_BOOTSTRAP", value}}).format,
                  OutputFormat::Json);
    }
}

TEST(CommandLineTest, QuietIsTerseUnlessFormatIsGiven) {
    EXPECT_EQ(accepted({"-q"}).format, OutputFormat::Terse);
    EXPECT_EQ(accepted({"--quiet"}).format, OutputFormat::Terse);
    EXPECT_EQ(accepted({"--format", "terse"}).format, OutputFormat::Terse);
    // A given format wins on either side of the quiet flag, so the choice cannot depend on which
    // was read last.
    EXPECT_EQ(accepted({"-q", "--format", "pretty"}).format, OutputFormat::Pretty);
    EXPECT_EQ(accepted({"--format=pretty", "--quiet"}).format, OutputFormat::Pretty);
}

TEST(CommandLineTest, TestThreadsAcceptsAPlusSignAndTheFullRange) {
    EXPECT_EQ(accepted({"--test-threads", "+3"}).test_threads, 3u);
    EXPECT_EQ(accepted({"--test-threads=1"}).test_threads, 1u);
    // This is 2^64 - 1, the largest count accepted; the refusal table holds the next number up. A
    // plus sign is allowed, but `+0` is still refused as zero.
    EXPECT_EQ(accepted({"--test-threads", "18446744073709551615"}).test_threads, UINT64_MAX);
}

TEST(CommandLineTest, SimpleFlagsAndValues) {
    EXPECT_TRUE(accepted({"--list"}).list);
    EXPECT_TRUE(accepted({"--show-output"}).show_output);
    EXPECT_EQ(accepted({"--include-ignored"}).ignored_mode, IgnoredMode::Include);
    EXPECT_EQ(accepted({"--ignored"}).ignored_mode, IgnoredMode::Only);
    EXPECT_EQ(accepted({"--color", "never"}).colour, ColourChoice::Never);
    EXPECT_EQ(accepted({"--color=always"}).colour, ColourChoice::Always);
    EXPECT_EQ(accepted({"--color", "auto"}).colour, ColourChoice::Auto);

    // Only `--bench` without `--test` turns the bodies off; with both given, `--test` prevails.
    EXPECT_FALSE(accepted({"--bench"}).run_bodies);
    EXPECT_TRUE(accepted({"--test", "--bench"}).run_bodies);
    EXPECT_TRUE(accepted({"--test"}).run_bodies);

    const RunOptions experimental = accepted(
        {"-Z", "unstable-options", "--fail-fast", "--force-run-in-process", "--exclude-should-panic"}, bootstrap);
    EXPECT_TRUE(experimental.fail_fast);
    EXPECT_TRUE(experimental.exclude_should_panic);
}

TEST(CommandLineTest, LogfileCarriesTheDeprecationWarning) {
    // The warning sits beside the options in Accepted, and the accepted helper returns only the
    // options, so this test works on the whole outcome.
    const ParseOutcome outcome = parse({"--logfile", "out.log", "--list"});
    ASSERT_TRUE(std::holds_alternative<Accepted>(outcome));
    const Accepted& run = std::get<Accepted>(outcome);
    EXPECT_EQ(run.options.logfile, "out.log");
    EXPECT_EQ(run.warning, "warning: `--logfile` is deprecated");
}

TEST(CommandLineTest, TimeOptionsNeedExperimentalOptionsAndSetEnsure) {
    const Env z = bootstrap;
    const RunOptions report = accepted({"-Zunstable-options", "--report-time"}, z);
    // The limits are optional and filled by either flag, so each is checked before it is
    // dereferenced. Only `--ensure-time` sets ensure, and adding `--report-time` after it must not
    // clear it again.
    ASSERT_TRUE(report.time_limits);
    EXPECT_FALSE(report.time_limits->ensure);
    const RunOptions ensure = accepted({"-Zunstable-options", "--ensure-time"}, z);
    ASSERT_TRUE(ensure.time_limits);
    EXPECT_TRUE(ensure.time_limits->ensure);
    EXPECT_TRUE(accepted({"-Zunstable-options", "--ensure-time", "--report-time"}, z).time_limits->ensure);

    // The thresholds come through the given lookup, not the process environment.
    Env thresholds = bootstrap;
    // The first number is the warning threshold and the second the critical one, both in
    // milliseconds: "7,9" gives 7 ms and 9 ms.
    thresholds["TEST_TIME_UNIT"] = "7,9";
    const RunOptions looked_up = accepted({"-Zunstable-options", "--report-time"}, thresholds);
    ASSERT_TRUE(looked_up.time_limits);
    EXPECT_EQ(looked_up.time_limits->unit.warn, std::chrono::milliseconds(7));
    EXPECT_EQ(looked_up.time_limits->unit.critical, std::chrono::milliseconds(9));
}

TEST(CommandLineTest, NoCaptureFromFlagsOrVariable) {
    // The first entry stands for an unset variable. Only the exact text "0" counts as off, so
    // "00", "no" and the empty string all turn capture off. The flags win over the variable, as
    // the rows with "0" show in the loop.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {std::nullopt, false}, {"0", false}, {"", true}, {"no", true}, {"1", true}, {"00", true},
    };
    for (const auto& [value, expected] : cases) {
        Env env;
        if (value) env["TEST_NOCAPTURE"] = *value;
        EXPECT_EQ(accepted({}, env).no_capture, expected) << value.value_or("<unset>");
        EXPECT_TRUE(accepted({"--no-capture"}, env).no_capture);
        EXPECT_TRUE(accepted({"--nocapture"}, env).no_capture);
    }
    // The two spellings are separate options, so giving both is fine, whereas `--nocapture` twice
    // is refused as a repetition.
    EXPECT_TRUE(accepted({"--nocapture", "--no-capture"}).no_capture);
}

TEST(CommandLineTest, ShuffleVariablesAreReadOnlyWithExperimentalOptions) {
    std::set<std::string> read;
    const Env env{{"TEST_BOOTSTRAP", "1"}, {"TEST_SHUFFLE", "1"}, {"TEST_SHUFFLE_SEED", "abc"}};
    const std::vector<std::string> args{"golden_vornik", "--list"};
    // Calls the parser directly because the recording set can only be handed over through
    // lookup_in.
    const ParseOutcome outcome = parse_command_line(args, lookup_in(env, &read));
    ASSERT_TRUE(std::holds_alternative<Accepted>(outcome));
    EXPECT_FALSE(std::get<Accepted>(outcome).options.shuffle);
    EXPECT_FALSE(std::get<Accepted>(outcome).options.shuffle_seed);
    // The whole set is compared, so any further read fails here. Without `-Z` not even
    // TEST_BOOTSTRAP is asked for, and the unusable seed "abc" goes unnoticed.
    EXPECT_EQ(read, (std::set<std::string>{"TEST_NOCAPTURE"}));

    const std::vector<std::pair<std::optional<std::string>, bool>> shuffle_cases = {
        {std::nullopt, false}, {"0", false}, {"", true}, {"1", true}, {"false", true},
    };
    // As with the capture variable, only "0" and unset leave shuffling off, so "false" turns it
    // on. The flag turns it on whatever the variable says.
    for (const auto& [value, expected] : shuffle_cases) {
        Env with_z = bootstrap;
        if (value) with_z["TEST_SHUFFLE"] = *value;
        EXPECT_EQ(accepted({"-Zunstable-options"}, with_z).shuffle, expected) << value.value_or("<unset>");
        EXPECT_TRUE(accepted({"-Zunstable-options", "--shuffle"}, with_z).shuffle);
    }
}

TEST(CommandLineTest, ShuffleSeedFromOptionOrVariable) {
    Env env = bootstrap;
    EXPECT_EQ(accepted({"-Zunstable-options", "--shuffle-seed", "42"}, env).shuffle_seed, 42u);
    EXPECT_FALSE(accepted({"-Zunstable-options"}, env).shuffle_seed);
    env["TEST_SHUFFLE_SEED"] = "+7";
    EXPECT_EQ(accepted({"-Zunstable-options"}, env).shuffle_seed, 7u);

    env["TEST_SHUFFLE_SEED"] = "abc";
    // The option wins, so the bad variable is never looked at.
    EXPECT_EQ(accepted({"-Zunstable-options", "--shuffle-seed=+18"}, env).shuffle_seed, 18u);
    // A bad seed in the variable is raised as an exception, unlike a bad `--shuffle-seed`, which
    // comes back as a Refusal. Reaching the line after the call therefore means the value was
    // accepted.
    try {
        (void)parse({"-Zunstable-options"}, env);
        ADD_FAILURE() << "an invalid TEST_SHUFFLE_SEED was accepted";
    } catch (const RaisedFailure& failure) {
        EXPECT_EQ(failure.message(), "TEST_SHUFFLE_SEED is `abc`, should be a number.");
    }
}

// The nine names the suite was first built with, in name order: a fixed registry of these tests, so
// that scenarios added to the suite change nothing here.
constexpr std::array<std::string_view, 9> suite_names{
    "golden_cleanup_session_empty", "golden_deliver",  "golden_deliver_no_target",
    "golden_list_empty",            "golden_session_resume_empty", "golden_setup",
    "golden_stop_all",              "golden_stop_nonexistent",     "golden_unknown_cmd"};

// Builds a registry in which only the names are set and the other fields keep their defaults, then
// returns the names that select_tests keeps for the given command line.
std::vector<std::string_view> selected_by(std::vector<std::string> args) {
    std::vector<TestEntry> registry;
    for (const std::string_view name : suite_names) {
        TestEntry entry;
        entry.name = name;
        registry.push_back(entry);
    }
    std::vector<std::string_view> names;
    for (const TestEntry& entry : select_tests(accepted(std::move(args)), registry)) names.push_back(entry.name);
    return names;
}

TEST(CommandLineTest, CommandLinesSelectTheSuitesTests) {
    using Names = std::vector<std::string_view>;
    const Names all(suite_names.begin(), suite_names.end());
    // Results follow the registry order, not the filter order: `stop setup` yields golden_setup
    // first. A test is kept if it matches one of the filters and no skip pattern, so `stop --skip
    // all setup` drops golden_stop_all from the three matches. `--exact` governs skip patterns as
    // well. An empty filter is part of every name and selects everything, while `--list` after
    // `--` is a filter that matches nothing.
    const std::vector<std::pair<std::vector<std::string>, Names>> cases = {
        {{}, all},
        {{"deliver"}, {"golden_deliver", "golden_deliver_no_target"}},
        {{"--exact", "golden_deliver"}, {"golden_deliver"}},
        {{"deliver", "--exact"}, {}},
        {{"stop", "setup"}, {"golden_setup", "golden_stop_all", "golden_stop_nonexistent"}},
        {{"stop", "--skip", "all", "setup"}, {"golden_setup", "golden_stop_nonexistent"}},
        {{"--skip", "empty"},
         {"golden_deliver", "golden_deliver_no_target", "golden_setup", "golden_stop_all",
          "golden_stop_nonexistent", "golden_unknown_cmd"}},
        {{"--skip", "empty", "--skip=deliver", "--skip", "stop"}, {"golden_setup", "golden_unknown_cmd"}},
        {{"--exact", "--skip", "golden_setup", "golden_setup", "golden_list_empty"}, {"golden_list_empty"}},
        {{""}, all},
        {{"--", "--list"}, {}},
        {{"--ignored"}, {}},
        {{"--include-ignored"}, all},
    };
    for (const auto& [args, expected] : cases) {
        std::string shown;
        for (const std::string& arg : args) shown += arg + " ";
        EXPECT_EQ(selected_by(args), expected) << "arguments: " << shown;
    }
}

}  // namespace
}  // namespace runner
