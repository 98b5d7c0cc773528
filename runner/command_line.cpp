/*
 * Turns the program's arguments into RunOptions, a help text or a refusal. It works in two passes:
 * tokenize first records each option and filter without interpreting the values, then a row of
 * readers turns the record into settings. Between the passes, help is answered and the
 * experimental mode is settled, because the readers depend on that mode to accept or refuse flags.
 * The readers share one Given and one RunOptions, and the first refusal from any of them ends the
 * parse. Some settings also come from environment variables, looked up through the EnvLookup
 * passed in.
 */
#include "runner/command_line.hpp"

#include <array>
#include <vector>

#include "base/text.hpp"
#include "runner/failure_hook.hpp"
#include "runner/help_text.hpp"
#include "runner/option_table.hpp"
#include "runner/report/report_formats.hpp"
#include "runner/settings_table.hpp"
#include "runner/time_limits.hpp"

namespace runner {
namespace {

// What reading the arguments gives: every occurrence of every option, and the filters.
class Tokens {
public:
    // A flag without a value is stored as an empty string, so that given() sees a non-empty list
    // for it too.
    void add(OptionId id, std::string value) { occurrences(id).push_back(std::move(value)); }
    void add_filter(std::string filter) { filters_.push_back(std::move(filter)); }

    bool given(OptionId id) const { return !occurrences(id).empty(); }
    // The value of an option that takes one; null when the option was not given.
    const std::string* value(OptionId id) const {
        const auto& values = occurrences(id);
        // Taking the first is enough: tokenize refuses a repeated option other than Skip, and the
        // reader of Skip uses all() instead.
        return values.empty() ? nullptr : &values.front();
    }
    const std::vector<std::string>& all(OptionId id) const { return occurrences(id); }
    std::vector<std::string>& filters() { return filters_; }

private:
    // The enumerator's number is the index, so each OptionId must have a number below
    // option_count.
    std::vector<std::string>& occurrences(OptionId id) { return values_[static_cast<std::size_t>(id)]; }
    const std::vector<std::string>& occurrences(OptionId id) const {
        return values_[static_cast<std::size_t>(id)];
    }

    std::array<std::vector<std::string>, option_count> values_;
    std::vector<std::string> filters_;
};

std::optional<OptionId> find_long(std::string_view name) {
    for (const OptionRow& row : option_table) {
        // An empty long name means the option has none. The check matters for an argument such as
        // "--=x", whose name part is empty and would otherwise match such a row.
        if (!row.long_name.empty() && row.long_name == name) return row.id;
    }
    return std::nullopt;
}

std::optional<OptionId> find_short(std::string_view letter) {
    // A non-ASCII letter arrives here as several bytes and is refused, since short names are
    // single chars.
    if (letter.size() != 1) return std::nullopt;
    for (const OptionRow& row : option_table) {
        // A '\0' in the table marks an option without a short name, so it must not match a letter.
        if (row.short_name != '\0' && row.short_name == letter[0]) return row.id;
    }
    return std::nullopt;
}

Refusal unrecognized(std::string_view name) {
    return {"Unrecognized option: '" + std::string{name} + "'"};
}

Refusal missing_argument(OptionId id) {
    return {"Argument to option '" + option_row(id).display_name() + "' missing"};
}

// A refusal, or none when the arguments read so far are fine.
using Refused = std::optional<Refusal>;

// "--name", "--name=value" or "--name value"; `at` moves past a value taken from the next argument.
Refused read_long_option(std::string_view body, std::span<const std::string> args, std::size_t& at,
                         Tokens& tokens) {
    // Without "=", find gives npos and substr(0, npos) is the whole body, so the name is right in
    // both forms. Only the first "=" splits: "name=a=b" gives the value "a=b".
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const std::optional<OptionId> id = find_long(name);
    if (!id) return unrecognized(name);
    const bool takes_value = option_row(*id).takes_value();
    if (equals != std::string_view::npos) {
        if (!takes_value) return Refusal{"Option '" + std::string{name} + "' does not take an argument"};
        // "--name=" is accepted with an empty value; it does not fall through to taking the next
        // argument.
        tokens.add(*id, std::string{body.substr(equals + 1)});
    } else if (!takes_value) {
        tokens.add(*id, {});
    } else if (at + 1 < args.size()) {
        // The next argument is taken whatever it looks like, even "--", which then does not end
        // the options. Advancing `at` keeps tokenize from reading it a second time.
        tokens.add(*id, args[++at]);
    } else {
        return missing_argument(*id);
    }
    return std::nullopt;
}

// "-q", letters grouped ("-qh"), or a letter with its value ("-Zvalue", "-Z value"); `at` moves
// past a value taken from the next argument.
Refused read_short_options(std::string_view group, std::span<const std::string> args, std::size_t& at,
                           Tokens& tokens) {
    // Each turn takes one letter off the front. Flags let the loop go on, while an option with a
    // value uses up the rest: if q is a flag and Z takes a value, "-qZabc" records q, then Z with
    // "abc".
    while (!group.empty()) {
        // A whole character, so a refusal names a whole non-ASCII letter.
        const std::string_view letter = group.substr(0, decode_utf8(group).length);
        group.remove_prefix(letter.size());
        const std::optional<OptionId> id = find_short(letter);
        if (!id) return unrecognized(letter);
        if (!option_row(*id).takes_value()) {
            tokens.add(*id, {});
        } else if (!group.empty()) {
            // The rest is taken as it stands, with no special meaning for "=": "-Z=x" gives the
            // value "=x".
            tokens.add(*id, std::string{group});
            group = {};
        } else if (at + 1 < args.size()) {
            tokens.add(*id, args[++at]);
        } else {
            return missing_argument(*id);
        }
    }
    return std::nullopt;
}

std::variant<Tokens, Refusal> tokenize(std::span<const std::string> args) {
    Tokens tokens;
    bool options_ended = false;
    // Starts at 1 to pass over the program path. With an empty `args` the loop does not run and
    // the result is an empty Tokens.
    for (std::size_t at = 1; at < args.size(); ++at) {
        const std::string& arg = args[at];
        Refused refused;
        if (options_ended) {
            tokens.add_filter(arg);
        } else if (arg == "--") {
            options_ended = true;
        } else if (arg.size() > 2 && arg.starts_with("--")) {
            refused = read_long_option(std::string_view{arg}.substr(2), args, at, tokens);
        } else if (arg.size() > 1 && arg.front() == '-') {
            refused = read_short_options(std::string_view{arg}.substr(1), args, at, tokens);
        } else {
            // A lone "-" also ends up here, because the short option branch needs at least one
            // letter after the dash.
            tokens.add_filter(arg);
        }
        if (refused) return std::move(*refused);
    }

    // Repeats are looked for only after all arguments are read, so an unrecognized option or a
    // missing value is reported first. With several repeated options, the one earliest in
    // option_table is named, not the one earliest on the command line.
    for (const OptionRow& row : option_table) {
        if (row.id != OptionId::Skip && tokens.all(row.id).size() > 1) {
            return Refusal{"Option '" + row.display_name() + "' given more than once"};
        }
    }
    return tokens;
}

Refusal experimental_only(std::string_view what, std::string_view name) {
    return {"the \"" + std::string{name} + "\" " + std::string{what} +
            " needs an experimental build of the toolchain and -Z unstable-options"};
}

// A switch variable counts as on when it holds anything but "0" (the empty text included).
bool env_switch(const EnvLookup& env, const char* name) {
    // An unset variable is off and "0" is off; any other text is on, so "false" or "00" switches
    // on as well.
    const std::optional<std::string> value = runner_setting(name, env);
    return value && *value != "0";
}

// Whether the experimental options are allowed: only with -Z unstable-options, which only a
// bootstrap environment accepts. Without it, an experimental flag is refused.
std::variant<bool, Refusal> experimental_mode(const Tokens& tokens, const EnvLookup& env) {
    using enum OptionId;
    const std::string* value = tokens.value(Unstable);
    if (value == nullptr) {
        // The first of these in list order is the one named. Shuffling, its seed and the
        // experimental formats are not listed here; read_order and read_output check them against
        // the mode this function returns.
        for (const OptionId id : {ForceRunInProcess, ExcludeShouldPanic, FailFast, ReportTime, EnsureTime}) {
            if (tokens.given(id)) return experimental_only("flag", option_row(id).long_name);
        }
        return false;
    }
    // Only the presence of a value counts, not its text. This test comes before the one on the
    // option's own value, so without the variable even a misspelt -Z value gets this refusal.
    if (!runner_setting("TEST_BOOTSTRAP", env)) return Refusal{"the option `Z` needs an experimental build of the toolchain"};
    if (*value != "unstable-options") return Refusal{"Unrecognized option to `Z`"};
    return true;
}

// What each reader below consults.
struct Given {
    // Not const, because read_selection moves the filters out; they are gone from the tokens once
    // it has run.
    Tokens& tokens;
    bool experimental;
    const EnvLookup& env;
};

// --report-time and --ensure-time, with their thresholds from the environment.
Refused read_time_limits(const Given& given, RunOptions& options) {
    using enum OptionId;
    // No look at `experimental` is needed: without it, experimental_mode has already refused both
    // flags. Either flag alone sets the limits, and the first argument tells whether --ensure-time
    // was the one given.
    if (given.tokens.given(ReportTime) || given.tokens.given(EnsureTime)) {
        options.time_limits = time_limits_from_env(given.tokens.given(EnsureTime), given.env);
    }
    return std::nullopt;
}

// --shuffle and --shuffle-seed, or their variables: experimental, all of them.
Refused read_order(const Given& given, RunOptions& options) {
    using enum OptionId;
    const Tokens& tokens = given.tokens;
    if (tokens.given(Shuffle) && !given.experimental) return experimental_only("flag", "shuffle");
    // Outside experimental mode the flag has been refused above, but the variable is merely
    // ignored, so a TEST_SHUFFLE left in the environment does not stop an ordinary run.
    options.shuffle = given.experimental && (tokens.given(Shuffle) || env_switch(given.env, "TEST_SHUFFLE"));

    // The option wins over TEST_SHUFFLE_SEED, which is then not even read, so an invalid variable
    // does no harm here. A seed does not switch shuffling on: options.shuffle was settled above
    // without it.
    if (const std::string* value = tokens.value(ShuffleSeed)) {
        if (!given.experimental) return experimental_only("option", "shuffle-seed");
        const NumberParse seed = parse_number(*value);
        if (const auto* error = std::get_if<std::string_view>(&seed)) {
            return Refusal{"argument for --shuffle-seed must be a number (error: " + std::string{*error} + ")"};
        }
        options.shuffle_seed = std::get<std::uint64_t>(seed);
    } else if (given.experimental) {
        if (const std::optional<std::string> variable = runner_setting("TEST_SHUFFLE_SEED", given.env)) {
            const NumberParse seed = parse_number(*variable);
            if (std::holds_alternative<std::string_view>(seed)) {
                // Bad text in the variable is a failure, while the same text in the option is a
                // refusal. The std::get below relies on control not coming back from this call,
                // since `seed` holds no number here.
                raise_failure("TEST_SHUFFLE_SEED is `" + *variable + "`, should be a number.");
            }
            options.shuffle_seed = std::get<std::uint64_t>(seed);
        }
    }
    return std::nullopt;
}

// Which tests the run takes: the filters and skips, the ignored and should-panic ones, or only a
// listing.
Refused read_selection(const Given& given, RunOptions& options) {
    using enum OptionId;
    Tokens& tokens = given.tokens;
    if (tokens.given(IncludeIgnored) && tokens.given(Ignored)) {
        return Refusal{"the options --include-ignored and --ignored are mutually exclusive"};
    }
    options.ignored_mode = tokens.given(IncludeIgnored) ? IgnoredMode::Include
                           : tokens.given(Ignored)       ? IgnoredMode::Only
                                                         : IgnoredMode::No;
    options.exclude_should_panic = tokens.given(ExcludeShouldPanic);
    options.list = tokens.given(List);
    options.exact = tokens.given(Exact);
    // Only --bench without --test turns the bodies off. With neither, with --test alone or with
    // both, they run.
    options.run_bodies = !tokens.given(Bench) || tokens.given(Test);
    // The skips are copied because all() gives a const reference, whereas the filters are moved
    // out of the tokens.
    options.skip = tokens.all(Skip);
    options.filters = std::move(tokens.filters());
    return std::nullopt;
}

// How the tests run: captured or not, on how many threads, until the first failure or not.
Refused read_execution(const Given& given, RunOptions& options) {
    using enum OptionId;
    const Tokens& tokens = given.tokens;
    // Either spelling or the variable is enough. Unlike TEST_SHUFFLE, the variable counts outside
    // experimental mode too.
    options.no_capture = tokens.given(NoCapture) || tokens.given(NocaptureAlias) ||
                         env_switch(given.env, "TEST_NOCAPTURE");
    if (const std::string* value = tokens.value(TestThreads)) {
        const NumberParse threads = parse_number(*value);
        if (const auto* error = std::get_if<std::string_view>(&threads)) {
            return Refusal{"argument for --test-threads must be a number > 0 (error: " + std::string{*error} + ")"};
        }
        // Zero parses as a number, so it needs its own refusal. When the option is absent,
        // test_threads keeps the value it has in a fresh RunOptions.
        if (std::get<std::uint64_t>(threads) == 0) return Refusal{"argument for --test-threads must not be 0"};
        options.test_threads = std::get<std::uint64_t>(threads);
    }
    options.fail_fast = tokens.given(FailFast);
    return std::nullopt;
}

// How the report looks: its colour and format, the output of passing tests, the log file.
Refused read_output(const Given& given, RunOptions& options) {
    using enum OptionId;
    const Tokens& tokens = given.tokens;
    if (const std::string* value = tokens.value(Colour)) {
        if (*value == "auto") {
            options.colour = ColourChoice::Auto;
        } else if (*value == "always") {
            options.colour = ColourChoice::Always;
        } else if (*value == "never") {
            options.colour = ColourChoice::Never;
        } else {
            return Refusal{"argument for --color must be auto, always, or never (was " + *value + ")"};
        }
    }
    // An explicit format wins over --quiet, which is then passed over without a refusal. The name
    // is looked up before the mode is checked, so an unknown format is refused as unknown in
    // either mode.
    if (const std::string* value = tokens.value(Format)) {
        const ReportFormat* format = find_report_format(*value);
        if (!format) {
            return Refusal{"argument for --format must be " + std::string{format_names_in_prose} + " (was " + *value + ")"};
        }
        if (format->experimental && !given.experimental) return experimental_only("format", *value);
        options.format = format->id;
    } else if (tokens.given(Quiet)) {
        options.format = OutputFormat::Terse;
    }
    options.show_output = tokens.given(ShowOutput);
    // Only the option's presence decides whether the field is set, so "--logfile=" stores an empty
    // text and still brings the deprecation warning.
    if (const std::string* value = tokens.value(Logfile)) options.logfile = *value;
    return std::nullopt;
}

}  // namespace

// Each step relies on the one before: the readers need the tokens and the mode, and the tokens
// must outlive `given`, which only refers to them.
ParseOutcome parse_command_line(std::span<const std::string> args, const EnvLookup& env) {
    auto tokenized = tokenize(args);
    if (auto* refusal = std::get_if<Refusal>(&tokenized)) return std::move(*refusal);
    Tokens& tokens = std::get<Tokens>(tokenized);
    // Help comes after tokenize but before any value is interpreted. So "--help --color=blue"
    // shows the help, while an unrecognized option beside --help is still refused.
    if (tokens.given(OptionId::Help)) return HelpRequested{help_text(args.empty() ? "..." : args.front())};

    const std::variant<bool, Refusal> experimental = experimental_mode(tokens, env);
    if (const auto* refusal = std::get_if<Refusal>(&experimental)) return *refusal;
    const Given given{tokens, std::get<bool>(experimental), env};
    RunOptions options;
    // In this order, which is the order in which their refusals and failures come.
    for (const auto read : {read_time_limits, read_order, read_selection, read_execution, read_output}) {
        if (Refused refused = read(given, options)) return std::move(*refused);
    }
    // Worked out before `options` is moved away on the next line. Both texts are literals, so the
    // string_view in Accepted stays valid after this function returns.
    const std::string_view warning = options.logfile ? "warning: `--logfile` is deprecated" : "";
    return Accepted{std::move(options), warning};
}

}  // namespace runner
