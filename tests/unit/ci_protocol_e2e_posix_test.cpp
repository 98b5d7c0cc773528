// golden_vornik as a CI job and `bazel test` run it: report files beside the console, shards,
// Bazel's filter and marker files, kept transcripts, retries against fake tools that fail once
// or always, homes under TEST_TMPDIR, and NO_COLOR on a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scenario/registry.hpp"
#include "unit/report_tool_check.hpp"
#include "unit/suite_run.hpp"

namespace {

namespace fs = std::filesystem;

using unit::Env;
using unit::SuiteRun;

using unit::count_of;
using unit::read_text;

// A console report with what changes from run to run masked: times and thread ids.
std::string masked(const std::string& out) {
    // "finished in 0.42s" becomes "finished in T.TTs", so two runs compare equal whatever time
    // they took.
    std::string text = std::regex_replace(out, std::regex{"finished in [0-9.]+s"}, "finished in T.TTs");
    return std::regex_replace(text, std::regex{"' \\([0-9]+\\) panicked"}, "' (TID) panicked");
}

// The names of the tests a pretty report shows a result for.
std::set<std::string> reported_tests(const std::string& out) {
    std::set<std::string> names;
    // The second group is the test's name. The leading line break is part of the match but the one
    // that ends the line is not, so it is still there to open a match on the next line.
    const std::regex line{"(^|\n)test (golden_[a-z_]+) \\.\\.\\. "};
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[2].str());
    }
    return names;
}

// Every registered test's name, read from the suite's own table, so the expectations below follow
// when a scenario is added or removed.
std::set<std::string> all_tests() {
    std::set<std::string> names;
    for (const auto& position : golden::test_positions) names.emplace(position.name);
    return names;
}

// Adds to the suite fixture a tool that logs its calls. A test builds the tool, runs the suite
// with VORNIK_BINARY pointing at it, then counts the logged subcommands to learn how often the
// tool really ran.
class CiProtocol : public unit::SuiteFixture {
protected:
    // A tool that writes a line to `calls` for each run, then fails with 4 when `fails` says
    // so for its subcommand, else does what the stand-in does.
    std::string counting_tool(const std::string& fails) {
        return fake_tool("echo \"$1\" >> '" + calls_.string() + "'\n" + fails + "\nexec '" + VORNIK_EXE + "' \"$@\"");
    }

    std::size_t calls_of(const std::string& subcommand) {
        std::istringstream lines(read_text(calls_));
        std::size_t count = 0;
        // Whole lines are compared, so a count of "list" leaves out an "empty-list" line in the
        // same log.
        for (std::string line; std::getline(lines, line);) count += line == subcommand ? 1 : 0;
        return count;
    }

    // The tool appends to this file and nothing here clears it, so the counts add up over all the
    // suite runs of one test.
    const fs::path calls_ = scratch_ / "calls";
};

TEST_F(CiProtocol, ReportFilesBesideAConsoleThatStaysAsItWas) {
    const fs::path junit = scratch_ / "golden-junit.xml";
    const fs::path json = scratch_ / "golden-events.jsonl";
    // The run without report files is the yardstick for both the console and the error output of
    // the second run.
    const SuiteRun plain = run({});
    const SuiteRun with_files = run({}, {{"GOLDEN_JUNIT_FILE", junit.string()}, {"GOLDEN_JSON_FILE", json.string()}});
    ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
    EXPECT_EQ(with_files.status, 0) << with_files.err;
    // Result lines come in finishing order: the same lines, then the same summary.
    std::vector<std::string> plain_lines;
    std::vector<std::string> file_run_lines;
    // The pairs hold pointers so that the loop fills the two vectors declared above and not copies
    // of them.
    for (auto [text, lines] : {std::pair{&plain.out, &plain_lines}, std::pair{&with_files.out, &file_run_lines}}) {
        std::istringstream in(masked(*text));
        for (std::string line; std::getline(in, line);) lines->push_back(line);
        std::sort(lines->begin(), lines->end());
    }
    // Sorting lets the order differ but still shows a line that is missing, added or doubled.
    EXPECT_EQ(file_run_lines, plain_lines);
    EXPECT_EQ(with_files.err, plain.err);

    const std::string document = read_text(junit);
    EXPECT_EQ(count_of(document, "<testcase "), golden::test_positions.size()) << document;
    EXPECT_NE(document.find("failures=\"0\" tests=\"" + unit::suite_size + "\""), std::string::npos) << document;
    for (const std::string& name : all_tests()) {
        EXPECT_NE(document.find("name=\"" + name + "\""), std::string::npos) << name;
    }
    const std::string events = read_text(json);
    // One "ok" event for each test and one more for the suite as a whole.
    EXPECT_EQ(count_of(events, "\"event\": \"ok\""), golden::test_positions.size() + 1) << events;
    // Python parses each line by itself, so an event broken over two lines would be refused. Where
    // python3 is not installed, this check is left out and the counts above still stand.
    if (report_test::tool_available("python3")) {
        EXPECT_TRUE(report_test::accepted_by(
            "python3 -c 'import json,sys; [json.loads(l) for l in open(sys.argv[1])]'", {events}))
            << events;
    }
    if (report_test::tool_available("xmllint")) {
        EXPECT_TRUE(report_test::accepted_by("xmllint --noout", {document}));
    }
    // Nothing is left beside the reports.
    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(scratch_)) left.insert(item.path().filename().string());
    // The whole listing is compared, so a temporary file left over from writing either report
    // would fail here.
    EXPECT_EQ(left, (std::set<std::string>{"golden-junit.xml", "golden-events.jsonl"}));
}

TEST_F(CiProtocol, TheFilesHoldWhatTheFormatsPrintAndBazelsVariableNamesTheJunitFile) {
    // One thread, so both runs finish their tests in the same order.
    const fs::path junit = scratch_ / "test.xml";
    const fs::path json = scratch_ / "events.json";
    // The JUnit path is given through XML_OUTPUT_FILE here, where the test above used
    // GOLDEN_JUNIT_FILE.
    const SuiteRun with_files = run({"--test-threads", "1"}, {{"XML_OUTPUT_FILE", junit.string()},
                                                              {"GOLDEN_JSON_FILE", json.string()}});
    const SuiteRun junit_format =
        run({"--test-threads", "1", "-Z", "unstable-options", "--format", "junit"}, {{"TEST_BOOTSTRAP", "1"}});
    const SuiteRun json_format =
        run({"--test-threads", "1", "-Z", "unstable-options", "--format", "json"}, {{"TEST_BOOTSTRAP", "1"}});
    EXPECT_EQ(with_files.status, 0) << with_files.err;
    // The file adds what a dashboard reads (totals, the suite's name, times, host, start, the
    // properties, the program as every test's class); without those it is the document the
    // format prints.
    const std::string program = unit::suite_program_name();
    // Each replacement below takes out one addition of the file. Whatever they don't name stays in
    // and must match the printed document exactly, so a new addition to the file needs a
    // replacement of its own here.
    std::string file = std::regex_replace(read_text(junit), std::regex{"<testsuites [^>]*>"}, "<testsuites>");
    file = std::regex_replace(file, std::regex{"name=\"" + program + "\" package=\"" + program + "\""},
                              "name=\"test\" package=\"test\"");
    file = std::regex_replace(file, std::regex{"\" time=\"[0-9.]+\" timestamp=\"[0-9T:.-]+Z\" hostname=\"[^\"]*\">"}, "\" >");
    // The dot does not match a line break, so this removes the properties only while they stand on
    // a single line.
    file = std::regex_replace(file, std::regex{"<properties>.*</properties>"}, "");
    file = std::regex_replace(file, std::regex{"classname=\"" + program + "\""}, "classname=\"integration\"");
    // The printed document is compared as it is, with no masking of its own, so the tests' times
    // must become the "0" that it shows.
    file = std::regex_replace(file, std::regex{"time=\"[0-9.]+\""}, "time=\"0\"");
    EXPECT_EQ(file, junit_format.out);
    // The JSON file adds each test's time and the flaky count.
    const std::regex suite_time{"\"exec_time\": [0-9.]+ \\}"};
    // The pattern includes the closing brace, so the flaky count is dropped only where it is the
    // last field and is 0.
    std::string events = std::regex_replace(read_text(json), std::regex{", \"flaky\": 0 \\}"}, " }");
    // Drops the time from each test event that is followed by another test's event. The last
    // test's is followed by the suite's event instead, so it is left for the next replacement.
    events = std::regex_replace(events, std::regex{", \"exec_time\": [0-9.]+ \\}\n\\{ \"type\": \"test\""},
                                " }\n{ \"type\": \"test\"");
    // Takes the time where it directly follows "ok", which covers the last test's event.
    events = std::regex_replace(events, std::regex{"(\"event\": \"ok\"), \"exec_time\": [0-9.]+ \\}"}, "$1 }");
    // The suite's own time stands in both outputs and differs between the runs, so it is masked on
    // both sides and not removed.
    EXPECT_EQ(std::regex_replace(events, suite_time, "\"exec_time\": T }"),
              std::regex_replace(json_format.out, suite_time, "\"exec_time\": T }"));
}

// Each bad path must end the run with status 101, nothing on standard output, and an error that
// names the path in backquotes together with the system's reason.
TEST_F(CiProtocol, AReportPathThatCannotBeWrittenStopsTheRunBeforeItsFirstTest) {
    fs::create_directory(scratch_ / "a_directory");
    struct Case {
        std::string variable;
        fs::path path;
        std::string reason;
    };
    // Both variables for the JUnit file and the one for the JSON file are tried with a folder that
    // does not exist. The last case is a path that exists but is a directory, which fails for
    // another reason.
    const std::vector<Case> cases{
        {"GOLDEN_JUNIT_FILE", scratch_ / "missing" / "junit.xml", "No such file or directory"},
        {"XML_OUTPUT_FILE", scratch_ / "missing" / "test.xml", "No such file or directory"},
        {"GOLDEN_JSON_FILE", scratch_ / "missing" / "events.json", "No such file or directory"},
        {"GOLDEN_JSON_FILE", scratch_ / "a_directory", "directory"},
    };
    const std::string tool = counting_tool("");
    for (const Case& unwritable : cases) {
        const SuiteRun result = run({}, {{"VORNIK_BINARY", tool}, {unwritable.variable, unwritable.path.string()}});
        EXPECT_EQ(result.status, 101) << unwritable.variable;
        EXPECT_EQ(result.out, "") << unwritable.variable;
        EXPECT_NE(result.err.find(std::string{"`"}.append(unwritable.path.string()).append("`")), std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find(unwritable.reason), std::string::npos) << result.err;
    }
    // The tool creates the log on its first call, and all the cases share it, so its absence shows
    // that no case got as far as running the tool.
    EXPECT_FALSE(fs::exists(calls_)) << "the tool ran";
}

TEST_F(CiProtocol, ThreeShardsTakeEachSelectedTestOnceAfterTheFilters) {
    const fs::path status_file = scratch_ / "shard-status";
    // A multiset keeps doubles: a test taken by two shards would appear twice and differ from the
    // expected names, where a set would hide it.
    std::multiset<std::string> seen;
    std::vector<std::size_t> sizes;
    for (int index = 0; index < 3; ++index) {
        // Removed before every run, so that each shard has to create the file itself and can't
        // pass on the one an earlier shard left.
        fs::remove(status_file);
        const SuiteRun result = run({"--skip", "deliver"}, {{"TEST_TOTAL_SHARDS", "3"},
                                                          {"TEST_SHARD_INDEX", std::to_string(index)},
                                                          {"TEST_SHARD_STATUS_FILE", status_file.string()}});
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_TRUE(fs::exists(status_file)) << "shard " << index;
        const std::set<std::string> shard = reported_tests(result.out);
        seen.insert(shard.begin(), shard.end());
        sizes.push_back(shard.size());
        // The count covers the skipped tests and those of the other shards alike. With 10
        // registered tests and 3 in this shard, the line must say 7.
        EXPECT_NE(result.out.find("; " + std::to_string(golden::test_positions.size() - shard.size()) +
                                  " filtered out;"),
                  std::string::npos)
            << result.out;
    }
    std::multiset<std::string> expected;
    for (const std::string& name : all_tests()) {
        if (name.find("deliver") == std::string::npos) expected.insert(name);
    }
    EXPECT_EQ(seen, expected);
    // The shards may differ by one test at most: 8 selected tests over 3 shards give 3, 3 and 2.
    EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()) - *std::min_element(sizes.begin(), sizes.end()), 1u);
}

TEST_F(CiProtocol, BadShardValuesAreRefusedNamingTheVariable) {
    // Indexes count from 0, so 3 is the first value out of range for 3 shards. The other cases are
    // no numbers, one for each variable, and the message must name the variable at fault along
    // with its value.
    const std::vector<std::pair<Env, std::string>> cases{
        {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "3"}}, "TEST_SHARD_INDEX is `3`"},
        {{{"TEST_TOTAL_SHARDS", "three"}, {"TEST_SHARD_INDEX", "0"}}, "TEST_TOTAL_SHARDS is `three`"},
        {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "x"}}, "TEST_SHARD_INDEX is `x`"},
    };
    for (const auto& [env, message] : cases) {
        const SuiteRun result = run({}, env);
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    }
}

TEST_F(CiProtocol, BazelsFilterServesWhereTheCommandLineGivesNone) {
    const SuiteRun bazel = run({}, {{"TESTBRIDGE_TEST_ONLY", "list_empty"}});
    EXPECT_EQ(bazel.status, 0);
    EXPECT_EQ(reported_tests(bazel.out), std::set<std::string>{"golden_list_empty"});
    // With both filters given, only the command line's counts: the two are not joined, or
    // golden_list_empty would be reported as well.
    const SuiteRun command_line = run({"golden_setup"}, {{"TESTBRIDGE_TEST_ONLY", "list_empty"}});
    EXPECT_EQ(reported_tests(command_line.out), std::set<std::string>{"golden_setup"});
}

TEST_F(CiProtocol, BazelsFailFastStopsAtTheFirstFailure) {
    // Every call fails, so whichever test comes first fails. The run uses one thread, since with
    // more of them other tests could already be under way and still report their results.
    const std::string tool = counting_tool("exit 4");
    const SuiteRun result = run({"--test-threads", "1"}, {{"VORNIK_BINARY", tool}, {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1"}});
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(reported_tests(result.out).size(), 1u) << result.out;
}

TEST_F(CiProtocol, ThePrematureExitFileStandsDuringTheRunAndGoesAtItsEnd) {
    const fs::path marker = scratch_ / "premature-exit";
    const fs::path seen = scratch_ / "seen";
    // The tool is the witness: while the run lasts, it looks for the marker and notes in `seen`
    // that it was there. A missing marker does not stop it, as the exec on the next line runs
    // either way.
    const std::string tool = fake_tool("[ -e '" + marker.string() + "' ] && echo present >> '" + seen.string() +
                                       "'\nexec '" + VORNIK_EXE + "' \"$@\"");
    // Passed or failed, a run that ended by itself removes it.
    for (const std::string filter : {"list_empty", "no_test_matches_this"}) {
        fs::remove(seen);
        const SuiteRun result =
            run({filter}, {{"VORNIK_BINARY", tool}, {"TEST_PREMATURE_EXIT_FILE", marker.string()}});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_FALSE(fs::exists(marker)) << filter;
    }
    // Cleared so that the line checked below can come only from the failing run.
    fs::remove(seen);
    const std::string failing = fake_tool("[ -e '" + marker.string() + "' ] && echo present >> '" + seen.string() +
                                          "'\nexit 4");
    const SuiteRun failed =
        run({"list_empty"}, {{"VORNIK_BINARY", failing}, {"TEST_PREMATURE_EXIT_FILE", marker.string()}});
    EXPECT_EQ(failed.status, 101);
    // Exactly one line: the tool's first call fails, which ends the test, and the marker was there
    // at that moment.
    EXPECT_EQ(read_text(seen), "present\n");
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CiProtocol, EachFailingTestLeavesItsTranscriptInTheUndeclaredOutputs) {
    const fs::path outputs = scratch_ / "outputs";
    fs::create_directory(outputs);
    const std::string tool = counting_tool("[ \"$1\" = list ] && { echo 'list broke' >&2; exit 4; }");
    const fs::path junit = scratch_ / "junit.xml";
    const SuiteRun result = run({"--exact", "golden_list_empty", "golden_setup"},
                                {{"VORNIK_BINARY", tool}, {"TEST_UNDECLARED_OUTPUTS_DIR", outputs.string()},
                                 {"GOLDEN_JUNIT_FILE", junit.string()}});
    EXPECT_EQ(result.status, 101);
    // Transcripts off for the console: the report is as without the folder.
    EXPECT_EQ(result.out.find("=== tool run:"), std::string::npos) << result.out;
    std::set<std::string> files;
    for (const auto& item : fs::directory_iterator(outputs)) files.insert(item.path().filename().string());
    // golden_setup ran as well and passed, so the listing also shows that a passing test leaves no
    // transcript.
    EXPECT_EQ(files, std::set<std::string>{"golden_list_empty.transcript.txt"});
    const std::string transcript = read_text(outputs / "golden_list_empty.transcript.txt");
    EXPECT_NE(transcript.find("=== tool run: \"" + tool + "\" \"list\"\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("  ended: exit code 4\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("  | list broke\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("exit code mismatch for list_empty\n  left: 4\n right: 0\n"), std::string::npos)
        << transcript;
    // The JUnit file points at it from the failing test's output, and only there.
    const std::string document = read_text(junit);
    // The closing tags are part of the text searched for, which pins the attachment to the very
    // end of the test's output. The second count, of the opening alone, rules out another
    // attachment elsewhere in the document.
    const std::string attachment = "[[ATTACHMENT|" + (outputs / "golden_list_empty.transcript.txt").string() + "]]\n]]></system-out>";
    EXPECT_EQ(count_of(document, attachment), 1u) << document;
    EXPECT_EQ(count_of(document, "[[ATTACHMENT|"), 1u) << document;
}

TEST_F(CiProtocol, ATestThatFailsOnceAndPassesOnRetryPassesAsFlaky) {
    const fs::path junit = scratch_ / "junit.xml";
    const fs::path failed_once = scratch_ / "failed-once";
    // The first `list` in a home where nothing was set up fails; every later call passes, each in
    // a fresh home. The run selects the one scenario, so what other scenarios a maintainer adds
    // (another `list` in a fresh home, say) changes nothing here.
    const std::string tool = counting_tool("if [ \"$1\" = list ] && [ ! -e \"$NQR_HOME\" ]; then echo empty-list >> '" +
                                           calls_.string() + "'; if [ ! -e '" + failed_once.string() + "' ]; then : > '" +
                                           failed_once.string() + "'; echo 'port in use' >&2; exit 4; fi; fi");
    // Two retries allow three tries, but a pass ends them: the second try passes and the third is
    // not used.
    const SuiteRun result = run({"--exact", "golden_list_empty"}, {{"VORNIK_BINARY", tool}, {"GOLDEN_RETRIES", "2"},
                                                                  {"GOLDEN_JUNIT_FILE", junit.string()}});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("test golden_list_empty ... ok (flaky: passed on try 2)\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; " +
                              std::to_string(golden::test_positions.size() - 1) + " filtered out; 1 flaky; finished in "),
              std::string::npos)
        << result.out;
    // One for the failed try and one for the one that passed. A count of 3 would mean that a
    // passing test was tried again.
    EXPECT_EQ(calls_of("empty-list"), 2u);
    const std::string document = read_text(junit);
    // The time is both tries'; the failed try carries its reason and its whole text.
    EXPECT_TRUE(std::regex_search(
        document, std::regex{"name=\"golden_list_empty\" time=\"0\\.[0-9]+\"><flakyFailure message=\"exit code of list: 4, "
                             "expected 0 \\(tests/golden/vornik/list_empty.exitcode\\)\" type=\"assert\"><stackTrace>assertion "
                             "`left == right` failed: exit code mismatch for list_empty\n  left: 4\n right: 0\nleft: the "
                             "tool's exit code, right: the golden file's \\(tests/golden/vornik/list_empty.exitcode\\)"
                             "</stackTrace><system-out>"}))
        << document;
    // The failed try is recorded as flaky and not as a failure, so the document's failure total
    // stays at 0.
    EXPECT_EQ(count_of(document, "<flakyFailure "), 1u);
    EXPECT_NE(document.find("failures=\"0\""), std::string::npos);
}

TEST_F(CiProtocol, ATestThatFailsEveryTryFailsWithEveryTrysMessage) {
    const fs::path junit = scratch_ / "junit.xml";
    const std::string tool = counting_tool("exit 4");
    const SuiteRun result = run({"--exact", "golden_list_empty"},
                                {{"VORNIK_BINARY", tool}, {"GOLDEN_RETRIES", "2"}, {"GOLDEN_JUNIT_FILE", junit.string()}});
    EXPECT_EQ(result.status, 101);
    // The first try and the two retries, each of which ends at its first `list` call.
    EXPECT_EQ(calls_of("list"), 3u);
    EXPECT_NE(result.out.find("test golden_list_empty ... FAILED (failed 3 tries)\n"), std::string::npos) << result.out;
    for (const std::string header : {"=== try 1 of 3 failed\n", "=== try 2 of 3 failed\n", "=== try 3 of 3 failed\n"}) {
        EXPECT_NE(result.out.find(header), std::string::npos) << header << result.out;
    }
    // The report keeps all three messages, one from each try, and not just the last.
    EXPECT_EQ(count_of(result.out, "exit code mismatch for list_empty\n  left: 4\n right: 0\n"), 3u) << result.out;
    EXPECT_NE(result.out.find("0 passed; 1 failed; 0 ignored; 0 measured; " +
                              std::to_string(golden::test_positions.size() - 1) + " filtered out; 0 flaky;"),
              std::string::npos)
        << result.out;
    const std::string document = read_text(junit);
    const std::string reason =
        "message=\"exit code of list: 4, expected 0 (tests/golden/vornik/list_empty.exitcode)\" type=\"assert\">";
    const std::string text = "assertion `left == right` failed: exit code mismatch for list_empty\n  left: 4\n right: 0\n"
                             "left: the tool's exit code, right: the golden file's (tests/golden/vornik/list_empty.exitcode)";
    // The three failed tries are split in two kinds: one is the test's <failure>, with the text
    // directly inside, and the other two are <rerunFailure> elements, with the same text in a
    // <stackTrace>.
    EXPECT_EQ(count_of(document, "<failure " + reason + text + "</failure>"), 1u) << document;
    EXPECT_EQ(count_of(document, "<rerunFailure " + reason + "<stackTrace>" + text + "</stackTrace>"), 2u) << document;
}

TEST_F(CiProtocol, NoRetriesLeaveEveryReportAsItWas) {
    const std::string tool = counting_tool("[ \"$1\" = list ] && exit 4");
    // The default report, the quiet one and the JUnit document. TEST_BOOTSTRAP is set for all
    // three, though only the last passes -Z unstable-options.
    for (const std::vector<std::string>& format :
         {std::vector<std::string>{}, {"-q"}, {"-Z", "unstable-options", "--format", "junit"}}) {
        std::vector<std::string> args = format;
        // One thread keeps the order of the results the same in both runs, so the outputs can be
        // compared without sorting.
        args.insert(args.end(), {"--test-threads", "1"});
        const Env env{{"VORNIK_BINARY", tool}, {"TEST_BOOTSTRAP", "1"}};
        Env zero = env;
        zero.emplace_back("GOLDEN_RETRIES", "0");
        const SuiteRun plain = run(args, env);
        const SuiteRun no_retries = run(args, zero);
        EXPECT_EQ(plain.status, 101);
        // GOLDEN_RETRIES=0 must act like the variable left unset, so that neither "tries" nor a
        // flaky count turns up in the report.
        EXPECT_EQ(masked(no_retries.out), masked(plain.out));
        EXPECT_EQ(no_retries.status, plain.status);
    }
}

TEST_F(CiProtocol, AnInterruptedRunDoesNotRetry) {
    // The tool hangs; the test's own time limit is not involved: the run is interrupted.
    const std::string tool = counting_tool("[ \"$1\" = list ] && exec sleep 30");
    const fs::path junit = scratch_ / "junit.xml";
    // env replaces itself with the suite, so $! is the suite's own process id and the signal
    // reaches it directly. The second of sleep gives the suite time to start the tool before it is
    // stopped, and wait then picks up its exit status.
    const std::string command = "env VORNIK_BINARY='" + tool + "' GOLDEN_RETRIES=3 GOLDEN_JUNIT_FILE='" +
                                junit.string() + "' TMPDIR='" + tmp_.path().string() + "' '" + GOLDEN_VORNIK_EXE +
                                "' --exact golden_list_empty & suite=$!; sleep 1; kill -TERM $suite; wait $suite; "
                                "echo \"status $?\"";
    const SuiteRun result = unit::run_program("/bin/sh", {"-c", command}, {});
    // 143 is 128 + 15, the shell's status for a process ended by SIGTERM.
    EXPECT_NE(result.out.find("status 143"), std::string::npos) << result.out << result.err;
    // Three retries were allowed, but the interrupted try must remain the only one. The report is
    // still written, with the test shown as interrupted.
    EXPECT_EQ(calls_of("list"), 1u);
    const std::string document = read_text(junit);
    EXPECT_NE(document.find("interrupted: the run was stopped before this test finished"), std::string::npos) << document;
    EXPECT_EQ(document.find("rerunFailure"), std::string::npos) << document;
}

TEST_F(CiProtocol, HomesGoUnderTestTmpdirWhereTmpdirIsUnset) {
    // A folder of its own, apart from the scratch files, so that the check for emptiness at the
    // end sees nothing but the homes.
    const unit::ScratchDir homes{"golden-test-tmpdir-"};
    const fs::path seen = scratch_ / "homes";
    const std::string tool = fake_tool("echo \"$HOME\" >> '" + seen.string() + "'\nexec '" + VORNIK_EXE + "' \"$@\"");
    // TMPDIR is given as empty, which has to count as unset for TEST_TMPDIR to be used.
    const SuiteRun result = run({"list_empty"}, {{"VORNIK_BINARY", tool}, {"TMPDIR", ""}, {"TEST_TMPDIR", homes.path().string()}});
    EXPECT_EQ(result.status, 0) << result.out;
    // rfind with position 0 can match only at the very start, so this checks that the first home
    // noted lies directly under TEST_TMPDIR.
    EXPECT_EQ(read_text(seen).rfind(homes.path().string() + "/.tmp", 0), 0u) << read_text(seen);
    // The homes must also be gone once the run has ended.
    EXPECT_TRUE(fs::is_empty(homes.path()));
}

TEST_F(CiProtocol, NoColorTurnsColourOffOnATerminal) {
    if (!report_test::tool_available("script")) GTEST_SKIP() << "no `script` to give the suite a terminal";
    // Runs the suite on the terminal that `script` provides and returns what it showed there. With
    // -e, `script` ends with the suite's own exit status, so the check for 0 covers the suite as
    // well. Its typescript goes to /dev/null, and the output is read from the redirected file.
    const auto on_terminal = [&](const std::string& env, const std::string& args) {
        const fs::path out = scratch_ / "terminal.out";
        const std::string command = "script -qec \"env TERM=xterm-256color VORNIK_BINARY='" + std::string{VORNIK_EXE} +
                                    "' TMPDIR='" + tmp_.path().string() + "' " + env + " '" +
                                    std::string{GOLDEN_VORNIK_EXE} + "' list_empty " + args + "\" /dev/null > '" +
                                    out.string() + "' 2>&1 < /dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return read_text(out);
    };
    const std::string coloured = on_terminal("", "");
    // Colour has to appear without NO_COLOR first. On a terminal that never shows it, finding none
    // below would prove nothing, so the test is skipped.
    if (coloured.find("\x1b[") == std::string::npos) GTEST_SKIP() << "no colour on this terminal: " << coloured;
    const std::string plain = on_terminal("NO_COLOR=1", "");
    EXPECT_NE(plain.find("test golden_list_empty ... ok"), std::string::npos) << plain;
    EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;
    // A --color given on the command line wins over NO_COLOR.
    const std::string forced = on_terminal("NO_COLOR=1", "--color always");
    EXPECT_NE(forced.find("\x1b["), std::string::npos) << forced;
}

}  // namespace
