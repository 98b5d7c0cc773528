#include "command_line.hpp"

#include <array>
#include <vector>

#include "failure_hook.hpp"
#include "help_text.hpp"
#include "text.hpp"
#include "time_limits.hpp"

namespace runner {
namespace {

// What reading the arguments gives: every occurrence of every option, and the filters.
class Tokens {
public:
    void add(OptionId id, std::string value) { occurrences(id).push_back(std::move(value)); }
    void add_filter(std::string filter) { filters_.push_back(std::move(filter)); }

    bool given(OptionId id) const { return !occurrences(id).empty(); }
    // The value of an option that takes one; null when the option was not given.
    const std::string* value(OptionId id) const {
        const auto& values = occurrences(id);
        return values.empty() ? nullptr : &values.front();
    }
    const std::vector<std::string>& all(OptionId id) const { return occurrences(id); }
    std::vector<std::string>& filters() { return filters_; }

private:
    std::vector<std::string>& occurrences(OptionId id) { return values_[static_cast<std::size_t>(id)]; }
    const std::vector<std::string>& occurrences(OptionId id) const {
        return values_[static_cast<std::size_t>(id)];
    }

    std::array<std::vector<std::string>, option_count> values_;
    std::vector<std::string> filters_;
};

std::optional<OptionId> find_long(std::string_view name) {
    for (std::size_t i = 0; i < option_table.size(); ++i) {
        if (!option_table[i].long_name.empty() && option_table[i].long_name == name) {
            return static_cast<OptionId>(i);
        }
    }
    return std::nullopt;
}

std::optional<OptionId> find_short(std::string_view letter) {
    if (letter.size() != 1) return std::nullopt;
    for (std::size_t i = 0; i < option_table.size(); ++i) {
        if (option_table[i].short_name != '\0' && option_table[i].short_name == letter[0]) {
            return static_cast<OptionId>(i);
        }
    }
    return std::nullopt;
}

Refusal unrecognized(std::string_view name) {
    return {"Unrecognized option: '" + std::string{name} + "'"};
}

Refusal missing_argument(OptionId id) {
    return {"Argument to option '" + option_spec(id).display_name() + "' missing"};
}

std::variant<Tokens, Refusal> tokenize(std::span<const std::string> args) {
    Tokens tokens;
    bool options_ended = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended) {
            tokens.add_filter(arg);
        } else if (arg == "--") {
            options_ended = true;
        } else if (arg.size() > 2 && arg.starts_with("--")) {
            const std::string_view body = std::string_view{arg}.substr(2);
            const std::size_t equals = body.find('=');
            const std::string_view name = body.substr(0, equals);
            const std::optional<OptionId> id = find_long(name);
            if (!id) return unrecognized(name);
            if (equals != std::string_view::npos) {
                if (!option_spec(*id).takes_value()) {
                    return Refusal{"Option '" + std::string{name} + "' does not take an argument"};
                }
                tokens.add(*id, std::string{body.substr(equals + 1)});
            } else if (!option_spec(*id).takes_value()) {
                tokens.add(*id, {});
            } else if (i + 1 < args.size()) {
                tokens.add(*id, args[++i]);
            } else {
                return missing_argument(*id);
            }
        } else if (arg.size() > 1 && arg.front() == '-') {
            std::string_view group = std::string_view{arg}.substr(1);
            while (!group.empty()) {
                // A whole character, so a refusal names a whole non-ASCII letter.
                const std::string_view letter = group.substr(0, decode_utf8(group).length);
                group.remove_prefix(letter.size());
                const std::optional<OptionId> id = find_short(letter);
                if (!id) return unrecognized(letter);
                if (!option_spec(*id).takes_value()) {
                    tokens.add(*id, {});
                } else if (!group.empty()) {
                    tokens.add(*id, std::string{group});
                    group = {};
                } else if (i + 1 < args.size()) {
                    tokens.add(*id, args[++i]);
                } else {
                    return missing_argument(*id);
                }
            }
        } else {
            tokens.add_filter(arg);
        }
    }

    for (std::size_t i = 0; i < option_count; ++i) {
        const auto id = static_cast<OptionId>(i);
        if (id != OptionId::Skip && tokens.all(id).size() > 1) {
            return Refusal{"Option '" + option_spec(id).display_name() + "' given more than once"};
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
    const std::optional<std::string> value = env(name);
    return value && *value != "0";
}

}  // namespace

ParseOutcome parse_command_line(std::span<const std::string> args, const EnvLookup& env) {
    auto tokenized = tokenize(args);
    if (auto* refusal = std::get_if<Refusal>(&tokenized)) return std::move(*refusal);
    Tokens& tokens = std::get<Tokens>(tokenized);
    using enum OptionId;

    if (tokens.given(Help)) return HelpRequested{help_text(args.empty() ? "..." : args.front())};

    bool experimental = false;
    if (const std::string* value = tokens.value(Unstable)) {
        if (!env("TEST_BOOTSTRAP")) {
            return Refusal{"the option `Z` needs an experimental build of the toolchain"};
        }
        if (*value != "unstable-options") return Refusal{"Unrecognized option to `Z`"};
        experimental = true;
    }

    if (!experimental) {
        for (const OptionId id : {ForceRunInProcess, ExcludeShouldPanic, FailFast, ReportTime,
                                  EnsureTime}) {
            if (tokens.given(id)) return experimental_only("flag", option_spec(id).long_name);
        }
    }

    RunOptions options;
    options.exclude_should_panic = tokens.given(ExcludeShouldPanic);
    options.fail_fast = tokens.given(FailFast);
    if (tokens.given(ReportTime) || tokens.given(EnsureTime)) {
        options.time_limits = time_limits_from_env(tokens.given(EnsureTime), env);
    }

    if (tokens.given(Shuffle) && !experimental) return experimental_only("flag", "shuffle");
    options.shuffle = experimental && (tokens.given(Shuffle) || env_switch(env, "TEST_SHUFFLE"));

    if (const std::string* value = tokens.value(ShuffleSeed)) {
        if (!experimental) return experimental_only("option", "shuffle-seed");
        const NumberParse seed = parse_number(*value);
        if (const auto* error = std::get_if<std::string_view>(&seed)) {
            return Refusal{"argument for --shuffle-seed must be a number (error: " + std::string{*error} + ")"};
        }
        options.shuffle_seed = std::get<std::uint64_t>(seed);
    } else if (experimental) {
        if (const std::optional<std::string> variable = env("TEST_SHUFFLE_SEED")) {
            const NumberParse seed = parse_number(*variable);
            if (std::holds_alternative<std::string_view>(seed)) {
                raise_failure("TEST_SHUFFLE_SEED is `" + *variable + "`, should be a number.");
            }
            options.shuffle_seed = std::get<std::uint64_t>(seed);
        }
    }

    if (tokens.given(IncludeIgnored) && tokens.given(Ignored)) {
        return Refusal{"the options --include-ignored and --ignored are mutually exclusive"};
    }
    options.ignored_mode = tokens.given(IncludeIgnored) ? IgnoredMode::Include
                           : tokens.given(Ignored)       ? IgnoredMode::Only
                                                         : IgnoredMode::No;

    options.no_capture = tokens.given(NoCapture) || tokens.given(NocaptureAlias) ||
                         env_switch(env, "TEST_NOCAPTURE");

    if (const std::string* value = tokens.value(TestThreads)) {
        const NumberParse threads = parse_number(*value);
        if (const auto* error = std::get_if<std::string_view>(&threads)) {
            return Refusal{"argument for --test-threads must be a number > 0 (error: " +
                           std::string{*error} + ")"};
        }
        if (std::get<std::uint64_t>(threads) == 0) {
            return Refusal{"argument for --test-threads must not be 0"};
        }
        options.test_threads = std::get<std::uint64_t>(threads);
    }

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

    if (const std::string* value = tokens.value(Format)) {
        if (*value == "pretty") {
            options.format = OutputFormat::Pretty;
        } else if (*value == "terse") {
            options.format = OutputFormat::Terse;
        } else if (*value == "json" || *value == "junit") {
            if (!experimental) return experimental_only("format", *value);
            options.format = *value == "json" ? OutputFormat::Json : OutputFormat::Junit;
        } else {
            return Refusal{"argument for --format must be pretty, terse, json or junit (was " + *value +
                           ")"};
        }
    } else if (tokens.given(Quiet)) {
        options.format = OutputFormat::Terse;
    }

    options.list = tokens.given(List);
    options.exact = tokens.given(Exact);
    options.show_output = tokens.given(ShowOutput);
    options.run_bodies = !tokens.given(Bench) || tokens.given(Test);
    if (const std::string* value = tokens.value(Logfile)) options.logfile = *value;
    options.skip = tokens.all(Skip);
    options.filters = std::move(tokens.filters());

    const std::string_view warning = options.logfile ? "warning: `--logfile` is deprecated" : "";
    return Accepted{std::move(options), warning};
}

}  // namespace runner
