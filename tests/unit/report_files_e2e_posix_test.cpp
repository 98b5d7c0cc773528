// The report files as CI dashboards read them: every kind of path a user names, outputs that
// fail one by one, each failure's reason, real times, the tests that never ran, what Jenkins'
// junit-4 schema asks of each element, CTest's one process per test, and runs that select nothing.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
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

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::set<std::string> all_tests() {
    std::set<std::string> names;
    for (const auto& position : golden::test_positions) names.emplace(position.name);
    return names;
}

// What Jenkins' junit-4 schema asks of each element, checked with Python's XML parser: per
// element its required and allowed attributes, the elements it may hold, in order, each with how
// often, and whether it holds text. `skipped` is a plain string there: no attribute, no element.
// The numbers and the timestamp are checked for the forms this runner gives them as well.
constexpr const char* junit4_check = R"PY(
import re, sys, xml.etree.ElementTree as ET
ONE, MAYBE, ANY, SOME = (1, 1), (0, 1), (0, None), (1, None)
TEXT, ELEMENTS = True, False
RULES = {
    'testsuites': (set(), {'name', 'time', 'tests', 'failures', 'disabled', 'errors'}, [('testsuite', ANY)], ELEMENTS),
    'testsuite': ({'name', 'tests'}, {'failures', 'errors', 'time', 'disabled', 'skipped', 'timestamp', 'hostname',
                                      'id', 'package'},
                  [('properties', MAYBE), ('testcase', ANY), ('system-out', MAYBE), ('system-err', MAYBE)], ELEMENTS),
    'properties': (set(), set(), [('property', SOME)], ELEMENTS),
    'property': ({'name', 'value'}, set(), [], ELEMENTS),
    'testcase': ({'name'}, {'assertions', 'time', 'classname', 'status'},
                 [('skipped', MAYBE), ('error', ANY), ('failure', ANY), ('system-out', ANY), ('system-err', ANY)],
                 ELEMENTS),
    'skipped': (set(), set(), [], TEXT),
    'error': (set(), {'message', 'type'}, [], TEXT),
    'failure': (set(), {'message', 'type'}, [], TEXT),
    'system-out': (set(), set(), [], TEXT),
    'system-err': (set(), set(), [], TEXT),
}
NUMBER = re.compile(r'^[0-9]+(\.[0-9]+)?$')
def fail(why):
    print(why); sys.exit(1)
def check(element):
    if element.tag not in RULES: fail('no such element: ' + element.tag)
    required, optional, children, text = RULES[element.tag]
    names = set(element.attrib)
    if required - names: fail(element.tag + ' lacks ' + str(required - names))
    if names - required - optional: fail(element.tag + ' may not have ' + str(names - required - optional))
    for name in ('time', 'tests', 'failures', 'errors', 'skipped', 'disabled', 'id'):
        if name in element.attrib and not NUMBER.match(element.attrib[name]):
            fail(element.tag + ' ' + name + ' is ' + element.attrib[name])
    if 'timestamp' in element.attrib and not re.match(r'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$', element.attrib['timestamp']):
        fail('timestamp ' + element.attrib['timestamp'])
    if not text:
        for piece in [element.text] + [child.tail for child in element]:
            if piece and piece.strip(): fail(element.tag + ' holds text ' + repr(piece))
    tags = [child.tag for child in element]
    at = 0
    for tag, (least, most) in children:
        seen = 0
        while at < len(tags) and tags[at] == tag:
            at += 1; seen += 1
        if seen < least or (most is not None and seen > most): fail(element.tag + ': ' + str(seen) + ' ' + tag)
    if at != len(tags): fail(element.tag + ' holds ' + str(tags[at:]) + ' out of order or not allowed')
    for child in element: check(child)
check(ET.parse(sys.argv[1]).getroot())
)PY";

bool valid_junit4(const std::string& document) {
    const unit::ScratchDir dir("junit4-");
    std::ofstream(dir / "check.py") << junit4_check;
    return report_test::accepted_by("python3 " + quoted((dir / "check.py").string()), {document});
}

class ReportFiles : public unit::SuiteFixture {
protected:
    // Runs the suite through the shell, `redirect` added to its command line, with `env` set.
    SuiteRun shell(const std::vector<std::string>& args, const Env& env, const std::string& redirect) {
        std::string command = "env TMPDIR=" + quoted(tmp_.path().string()) + " TEST_BACKTRACE=0";
        for (const auto& [name, value] : env) command += " " + name + "=" + quoted(value);
        command += " " + quoted(GOLDEN_VORNIK_EXE);
        for (const std::string& arg : args) command.append(" ").append(quoted(arg));
        return unit::run_program("/bin/sh", {"-c", "{ " + command + "; echo \"status $?\" >&2; } " + redirect}, {});
    }

    // The tool for `subcommand` runs `body` first, then does what the stand-in does.
    std::string tool_where(const std::string& subcommand, const std::string& body) {
        return fake_tool("[ \"$1\" = " + subcommand + " ] && { " + body + "; }\nexec '" + VORNIK_EXE + "' \"$@\"");
    }

    const fs::path junit_ = scratch_ / "junit.xml";
    const fs::path json_ = scratch_ / "events.jsonl";
};

void expect_whole_junit(const std::string& document, std::size_t tests) {
    EXPECT_EQ(count_of(document, "<testcase "), tests) << document;
    EXPECT_NE(document.find("tests=\"" + std::to_string(tests) + "\""), std::string::npos) << document;
    EXPECT_TRUE(document.ends_with("</testsuite></testsuites>\n")) << document;
}

// One finishing event per test, and the suite's closing line last.
void expect_whole_json(const std::string& events, std::size_t tests) {
    const std::regex finished{"\\{ \"type\": \"test\", \"name\": \"[^\"]+\", \"event\": \"(ok|failed|not_run)\""};
    const auto count = std::distance(std::sregex_iterator(events.begin(), events.end(), finished), std::sregex_iterator());
    EXPECT_EQ(static_cast<std::size_t>(count), tests) << events;
    EXPECT_TRUE(std::regex_search(events, std::regex{"\n\\{ \"type\": \"suite\", \"event\": \"(ok|failed)\"[^\n]*\n$"}))
        << events;
}

TEST_F(ReportFiles, EachKindOfPathIsWrittenAsARedirectionToItWouldBe) {
    // A device: written, never replaced. Making one takes root, which every container job has.
    const fs::path device = scratch_ / "null";
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        const SuiteRun result = run({"list_empty"}, {{"GOLDEN_JUNIT_FILE", device.string()}});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(fs::is_character_file(device));
    }
    // A FIFO: its reader gets the whole document and the FIFO stays.
    const fs::path fifo = scratch_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::future<std::string> read = std::async(std::launch::async, [&] { return read_text(fifo); });
    const SuiteRun through_fifo = run({"list_empty"}, {{"GOLDEN_JUNIT_FILE", fifo.string()}});
    EXPECT_EQ(through_fifo.status, 0) << through_fifo.err;
    expect_whole_junit(read.get(), 1);
    EXPECT_TRUE(fs::is_fifo(fifo));
    // A link, to a file and to nothing yet: the target gets the document, the link stays.
    for (const bool target_exists : {true, false}) {
        const fs::path target = scratch_ / (target_exists ? "target.xml" : "later.xml");
        const fs::path link = scratch_ / (target_exists ? "link.xml" : "dangling.xml");
        if (target_exists) std::ofstream(target) << "an earlier run's report";
        fs::create_symlink(target.filename(), link);
        const SuiteRun result = run({"list_empty"}, {{"GOLDEN_JUNIT_FILE", link.string()}});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(fs::is_symlink(link)) << link;
        expect_whole_junit(read_text(target), 1);
    }
    // A missing folder: refused before the first test, naming the path.
    const fs::path missing = scratch_ / "missing" / "junit.xml";
    const SuiteRun refused = run({"list_empty"}, {{"GOLDEN_JUNIT_FILE", missing.string()}});
    EXPECT_EQ(refused.status, 101);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("`" + missing.string() + "`: No such file or directory"), std::string::npos) << refused.err;
    // Nothing was left beside any of them.
    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(scratch_)) left.insert(item.path().filename().string());
    left.erase("null");
    EXPECT_EQ(left, (std::set<std::string>{"fifo", "target.xml", "link.xml", "later.xml", "dangling.xml"}));
}

TEST_F(ReportFiles, AConsoleThatCannotBeWrittenLeavesBothFilesWithEveryResult) {
    const std::size_t size = golden::test_positions.size();
    for (const std::string redirect : {"| head -c 1 >/dev/null", ">/dev/full"}) {
        fs::remove(junit_);
        fs::remove(json_);
        const SuiteRun result =
            shell({"--test-threads", "1"}, {{"GOLDEN_JUNIT_FILE", junit_.string()}, {"GOLDEN_JSON_FILE", json_.string()}},
                  redirect);
        EXPECT_NE(result.err.find("error: io error when listing tests: "), std::string::npos) << redirect << result.err;
        EXPECT_NE(result.err.find("status 101"), std::string::npos) << redirect << result.err;
        expect_whole_junit(read_text(junit_), size);
        expect_whole_json(read_text(json_), size);
    }
}

TEST_F(ReportFiles, AFileThatCannotBeCompletedLeavesTheConsoleWholeAndNoEarlierRunsFile) {
    std::ofstream(junit_) << "<testsuites><testsuite name=\"an earlier run\" tests=\"1\"/></testsuites>";
    // Past the size limit the write fails (the signal it would send is ignored), as on a full disk.
    const SuiteRun limited = unit::run_program(
        "/bin/sh",
        {"-c", "trap '' XFSZ; ulimit -f 1; exec env TMPDIR=" + quoted(tmp_.path().string()) +
                   " GOLDEN_JUNIT_FILE=" + quoted(junit_.string()) + " " + quoted(GOLDEN_VORNIK_EXE)},
        {});
    EXPECT_EQ(limited.status, 101);
    EXPECT_EQ(limited.err, "error: cannot write the JUnit report file `" + junit_.string() +
                               "`: File too large (os error 27)\n");
    EXPECT_NE(limited.out.find("\ntest result: ok. " + unit::suite_size + " passed; "), std::string::npos) << limited.out;
    EXPECT_FALSE(fs::exists(junit_)) << read_text(junit_);
    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(scratch_)) left.insert(item.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{});
}

TEST_F(ReportFiles, EachFailureNamesItsReasonAndTextAndEveryTestItsTime) {
    // setup takes a while; unknown_cmd exits with the wrong code; list prints what the golden
    // file does not hold.
    const std::string tool = fake_tool(
        "case \"$1\" in\n"
        "  setup) sleep 0.3 ;;\n"
        "  foobar) echo 'Usage: <&>' >&2; exit 3 ;;\n"
        "  list) echo 'cafe \"x\"'; echo 'No online listeners. Pass --all to include offline.' >&2; exit 0 ;;\n"
        "esac\nexec '" + std::string{VORNIK_EXE} + "' \"$@\"");
    const SuiteRun result = run({"--exact", "golden_setup", "golden_unknown_cmd", "golden_list_empty"},
                                {{"VORNIK_BINARY", tool}, {"GOLDEN_JUNIT_FILE", junit_.string()}});
    EXPECT_EQ(result.status, 101);
    const std::string document = read_text(junit_);
    // The reason names the run and the golden file; the text says which side is whose.
    EXPECT_NE(document.find("<failure message=\"exit code of foobar: 3, expected 2 "
                            "(tests/golden/vornik/unknown_cmd.exitcode)\" type=\"assert\">assertion `left == right` "
                            "failed: exit code mismatch for unknown_cmd\n  left: 3\n right: 2\nleft: the tool's exit "
                            "code, right: the golden file's (tests/golden/vornik/unknown_cmd.exitcode)</failure>"),
              std::string::npos)
        << document;
    // A byte comparison carries both sides as text.
    const std::regex list_failure{"name=\"golden_list_empty\" time=\"[0-9.]+\"><failure message=\"stdout of list does "
                                  "not match tests/golden/vornik/list_empty.stdout\" type=\"assert\">assertion `left == "
                                  "right` failed\n  left: \\[99, 97, 102, [^<]*\nleft: the tool's stdout, right: the golden "
                                  "file's \\(tests/golden/vornik/list_empty.stdout\\)\n\nleft as text:\ncafe \"x\"\n\n\n"
                                  "right as text:\nIDENTITY\tSTATUS\n</failure><system-out>"};
    EXPECT_TRUE(std::regex_search(document, list_failure)) << document;

    std::smatch setup;
    ASSERT_TRUE(std::regex_search(document, setup, std::regex{"name=\"golden_setup\" time=\"([0-9.]+)\""})) << document;
    EXPECT_GE(std::stod(setup[1].str()), 0.3) << document;
    std::smatch suite;
    ASSERT_TRUE(std::regex_search(document, suite,
                                  std::regex{"<testsuite name=\"" + unit::suite_program_name() + "\" [^>]* time=\"([0-9.]+)\" "
                                             "timestamp=\"(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z)\" "
                                             "hostname=\"([^\"]+)\">"}))
        << document;
    EXPECT_GE(std::stod(suite[1].str()), 0.3);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(suite[3].str(), host);
    EXPECT_NE(document.find("<testsuites tests=\"3\" failures=\"2\" errors=\"0\" time=\""),
              std::string::npos)
        << document;
    if (report_test::tool_available("python3")) {
        EXPECT_TRUE(valid_junit4(document)) << document;
    }
}

TEST_F(ReportFiles, EveryKindOfRunWithoutRetriesIsValidAgainstJunit4) {
    if (!report_test::tool_available("python3")) GTEST_SKIP() << "no python3 to read the documents";
    const std::string failing = tool_where("list", "exit 4");
    const std::vector<std::pair<std::vector<std::string>, Env>> runs{
        {{}, {}},
        {{"--show-output"}, {{"VORNIK_BINARY", failing}}},
        {{"--test-threads", "1"}, {{"VORNIK_BINARY", failing}, {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1"}}},
        {{"--ignored"}, {}},
        {{}, {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "2"}}},
        {{"--exact", "golden_list_empty"}, {{"VORNIK_BINARY", tool_where("list", "exec sleep 30")}, {"GOLDEN_TOOL_TIMEOUT", "1"}}},
        {{}, {{"VORNIK_BINARY", failing}, {"GOLDEN_TRANSCRIPT", "1"}}},
    };
    for (const auto& [args, env] : runs) {
        Env with_file = env;
        with_file.emplace_back("GOLDEN_JUNIT_FILE", junit_.string());
        const SuiteRun result = run(args, with_file);
        const std::string document = read_text(junit_);
        EXPECT_TRUE(valid_junit4(document)) << document << result.err;
        if (env.size() > 1 && env[1].first == "GOLDEN_TOOL_TIMEOUT") {
            EXPECT_NE(document.find("<failure message=\"list did not finish within 1 s (GOLDEN_TOOL_TIMEOUT)\""),
                      std::string::npos)
                << document;
        }
    }
}

// Re-indents the document as mergers do (minidom's pretty form, ElementTree's indent) and reads
// every test case's failure text and output back: both must be as they were.
// With a second argument, that file is a merger's output of the first, and is compared too.
constexpr const char* merge_round_trip = R"PY(
import sys, xml.dom.minidom as minidom, xml.etree.ElementTree as ET
original = open(sys.argv[1], encoding='utf-8').read()
merged_elsewhere = [open(path, encoding='utf-8').read() for path in sys.argv[2:]]
def texts(document):
    root = ET.fromstring(document)
    return [(case.get('name'), [(child.tag, child.text) for child in case]) for case in root.iter('testcase')]
before = texts(original)
if not any(text and text.count('\n') > 2 for _, children in before for _, text in children):
    print('nothing of several lines to carry'); sys.exit(1)
tree = ET.fromstring(original)
ET.indent(tree)
for merged in [minidom.parseString(original).toprettyxml(indent='  '), ET.tostring(tree, encoding='unicode')] + merged_elsewhere:
    after = texts(merged)
    if after != before:
        for old, new in zip(before, after):
            if old != new: print(repr(old)); print(repr(new))
        sys.exit(1)
)PY";

TEST_F(ReportFiles, AMergerThatReindentsLeavesEveryFailureAndOutputAsItWas) {
    if (!report_test::tool_available("python3")) GTEST_SKIP() << "no python3 to merge the document";
    // Failures with output of many lines, indented ones among them (the transcript's blocks).
    const std::string tool = tool_where("list", "printf 'a\\n  b\\tc\\n\\n' >&2; echo '<?x &amp; ]]'; exit 4");
    const SuiteRun result = run({"--exact", "golden_list_empty", "golden_setup"},
                                {{"VORNIK_BINARY", tool}, {"GOLDEN_TRANSCRIPT", "1"}, {"GOLDEN_JUNIT_FILE", junit_.string()}});
    EXPECT_EQ(result.status, 101);
    const std::string document = read_text(junit_);
    const unit::ScratchDir dir("merge-");
    std::ofstream(dir / "merge.py") << merge_round_trip;
    EXPECT_TRUE(report_test::accepted_by("python3 " + quoted((dir / "merge.py").string()), {document})) << document;
    // npm's junit-report-merger, where a job has it on its path.
    if (!report_test::tool_available("jrm")) GTEST_SKIP() << "no jrm (npm's junit-report-merger) on the path to merge with";
    const fs::path merged = dir / "merged.xml";
    const std::string merge = "jrm " + quoted(merged.string()) + " " + quoted(junit_.string()) + " >/dev/null";
    ASSERT_EQ(std::system(merge.c_str()), 0);
    EXPECT_TRUE(report_test::accepted_by("python3 " + quoted((dir / "merge.py").string()) + " " + quoted(junit_.string()) + " " +
                                             quoted(merged.string()),
                                         {}))
        << read_text(merged);
}

TEST_F(ReportFiles, TheJsonFileGivesEveryFailureItsReasonBesideItsText) {
    if (!report_test::tool_available("python3")) GTEST_SKIP() << "no python3 to read the events";
    const std::string tool = tool_where("list", "exit 4");
    const SuiteRun result = run({"--test-threads", "2"}, {{"VORNIK_BINARY", tool}, {"GOLDEN_JSON_FILE", json_.string()},
                                                          {"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "1"}});
    EXPECT_EQ(result.status, 101);
    const std::string events = read_text(json_);
    const unit::ScratchDir dir("events-");
    std::ofstream(dir / "check.py") << R"PY(
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1], encoding='utf-8')]
failed = [line for line in lines if line.get('type') == 'test' and line.get('event') == 'failed']
tests = [line for line in lines if line.get('type') == 'test' and line.get('event') in ('ok', 'failed')]
ok = failed and all('\n' not in line['message'] and line['text'].startswith('assertion') for line in failed)
ok = ok and all(isinstance(line.get('exec_time'), (int, float)) for line in tests)
last = lines[-1]
ok = ok and last.get('flaky') == 0 and last.get('shard') == 1 and last.get('shards') == 2
sys.exit(0 if ok else 1)
)PY";
    EXPECT_TRUE(report_test::accepted_by("python3 " + quoted((dir / "check.py").string()), {events})) << events;
    EXPECT_NE(events.find("\"message\": \"exit code of list: 4, expected 0 (tests/golden/vornik/list_empty.exitcode)\""),
              std::string::npos)
        << events;
}

TEST_F(ReportFiles, ShardsAreToldApartByName) {
    std::set<std::string> names;
    for (const std::string index : {"0", "1", "2"}) {
        const SuiteRun result =
            run({}, {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", index}, {"GOLDEN_JUNIT_FILE", junit_.string()}});
        EXPECT_EQ(result.status, 0) << result.err;
        std::smatch suite;
        const std::string document = read_text(junit_);
        ASSERT_TRUE(std::regex_search(document, suite, std::regex{"<testsuite name=\"([^\"]+)\" [^>]* id=\"([0-9]+)\""}));
        EXPECT_EQ(suite[2].str(), index);
        names.insert(suite[1].str());
        // One class in every shard: a reader that groups by it keeps the run together.
        EXPECT_EQ(count_of(document, "<testcase classname=\"" + unit::suite_program_name() + "\" "),
                  count_of(document, "<testcase "))
            << document;
        EXPECT_NE(document.find("<property name=\"shard\" value=\"" + std::to_string(std::stoi(index) + 1) + " of 3\"/>"),
                  std::string::npos)
            << document;
    }
    const std::string suite_name = unit::suite_program_name();
    EXPECT_EQ(names, (std::set<std::string>{suite_name + " shard 1 of 3", suite_name + " shard 2 of 3",
                                            suite_name + " shard 3 of 3"}));
}

// Each test's name in the JSON stream's test events, once per event.
std::multiset<std::string> json_tests(const std::string& events, const std::string& event) {
    std::multiset<std::string> names;
    const std::regex line{"\\{ \"type\": \"test\", \"name\": \"([^\"]+)\", \"event\": \"" + event + "\""};
    for (auto it = std::sregex_iterator(events.begin(), events.end(), line); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1].str());
    }
    return names;
}

TEST_F(ReportFiles, FailFastAndAnInterruptionListEveryTestOnceWithCountsThatAgree) {
    const std::size_t size = golden::test_positions.size();
    const Env files{{"GOLDEN_JUNIT_FILE", junit_.string()}, {"GOLDEN_JSON_FILE", json_.string()}};
    Env fail_fast = files;
    fail_fast.insert(fail_fast.end(), {{"VORNIK_BINARY", fake_tool("exit 4")}, {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1"}});
    const SuiteRun stopped = run({"--test-threads", "1"}, fail_fast);
    EXPECT_EQ(stopped.status, 101);
    EXPECT_NE(stopped.out.find("0 passed; 1 failed; 0 ignored;"), std::string::npos) << stopped.out;
    std::string document = read_text(junit_);
    expect_whole_junit(document, size);
    EXPECT_NE(document.find("failures=\"1\" tests=\"" + unit::suite_size + "\" skipped=\"" + std::to_string(size - 1)),
              std::string::npos)
        << document;
    EXPECT_EQ(count_of(document, "<skipped>not run: the run stopped at its first failure (fail-fast)</skipped>"),
              size - 1);
    if (report_test::tool_available("python3")) { EXPECT_TRUE(valid_junit4(document)) << document; }
    std::string events = read_text(json_);
    std::multiset<std::string> named = json_tests(events, "failed");
    const std::multiset<std::string> not_run = json_tests(events, "not_run");
    EXPECT_EQ(named.size(), 1u) << events;
    named.insert(not_run.begin(), not_run.end());
    EXPECT_EQ(std::set<std::string>(named.begin(), named.end()), all_tests()) << events;
    EXPECT_EQ(named.size(), size);
    EXPECT_NE(events.find("\"passed\": 0, \"failed\": 1, \"ignored\": 0, "), std::string::npos) << events;
    EXPECT_NE(events.find(", \"not_run\": " + std::to_string(size - 1) + ", \"flaky\": 0 }"), std::string::npos) << events;

    // Interrupted while list_empty hangs: it is stopped, the tests after it never start.
    const std::string hangs = tool_where("list", "exec sleep 30");
    std::string env_text;
    for (const auto& [name, value] : files) env_text += " " + name + "=" + quoted(value);
    const SuiteRun interrupted = unit::run_program(
        "/bin/sh",
        {"-c", "env VORNIK_BINARY=" + quoted(hangs) + env_text + " TMPDIR=" + quoted(tmp_.path().string()) + " " +
                   quoted(GOLDEN_VORNIK_EXE) + " --test-threads 1 & suite=$!; sleep 1; kill -TERM $suite; wait $suite"},
        {});
    EXPECT_EQ(interrupted.status, 143) << interrupted.err;
    document = read_text(junit_);
    expect_whole_junit(document, size);
    events = read_text(json_);
    named = json_tests(events, "ok");
    for (const std::string event : {"failed", "not_run"}) {
        const std::multiset<std::string> more = json_tests(events, event);
        named.insert(more.begin(), more.end());
    }
    EXPECT_EQ(std::set<std::string>(named.begin(), named.end()), all_tests()) << events;
    EXPECT_EQ(named.size(), size) << events;
    EXPECT_EQ(json_tests(events, "not_run").size(), count_of(document, "not started: the run was interrupted"));
    if (report_test::tool_available("python3")) { EXPECT_TRUE(valid_junit4(document)) << document; }
}

TEST_F(ReportFiles, AnInterruptedLaterTrySaysInterruptedInEveryReport) {
    // The first try fails at once, the second hangs until the run is stopped.
    const fs::path tried = scratch_ / "tried";
    const fs::path hanging = scratch_ / "hanging";
    const std::string tool = tool_where("list", "if [ -e '" + tried.string() + "' ]; then : > '" + hanging.string() +
                                                    "'; exec sleep 30; fi; : > '" + tried.string() + "'; exit 4");
    const SuiteRun result = unit::run_program(
        "/bin/sh",
        {"-c", "env VORNIK_BINARY=" + quoted(tool) + " GOLDEN_RETRIES=2 GOLDEN_JUNIT_FILE=" + quoted(junit_.string()) +
                   " GOLDEN_JSON_FILE=" + quoted(json_.string()) + " TMPDIR=" + quoted(tmp_.path().string()) + " " +
                   quoted(GOLDEN_VORNIK_EXE) + " --exact golden_list_empty & suite=$!; "
                   // The stop comes once the second try runs, however busy the machine.
                   "n=0; while [ ! -e " + quoted(hanging.string()) + " ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done; "
                   "kill -TERM $suite; wait $suite"},
        {});
    EXPECT_EQ(result.status, 143) << result.err;
    const std::string document = read_text(junit_);
    EXPECT_NE(document.find("<rerunFailure message=\"interrupted: the run was stopped before this test finished\""),
              std::string::npos)
        << document;
    // Only the first try's failure is the tool's; the killed tool's exit shows only in the output.
    EXPECT_EQ(count_of(document, "message=\"exit code of list: 4, expected 0 (tests/golden/vornik/list_empty.exitcode)\""), 1u)
        << document;
    const std::string events = read_text(json_);
    EXPECT_NE(events.find("\"message\": \"interrupted: the run was stopped before this test finished\", \"text\": "
                          "\"interrupted: the run was stopped before this test finished\", \"tries\": 2 }"),
              std::string::npos)
        << events;
}

TEST_F(ReportFiles, TwoNamesOfOneFileAreRefusedBeforeTheFirstTest) {
    fs::create_symlink("junit.xml", scratch_ / "also.xml");
    const fs::path calls = scratch_ / "calls";
    const std::string tool = fake_tool("echo \"$1\" >> '" + calls.string() + "'\nexec '" + VORNIK_EXE + "' \"$@\"");
    for (const fs::path& second : {scratch_ / "." / "junit.xml", scratch_ / "also.xml", scratch_ / "x" / ".." / "junit.xml"}) {
        fs::create_directories(scratch_ / "x");
        const SuiteRun result =
            run({}, {{"VORNIK_BINARY", tool}, {"GOLDEN_JUNIT_FILE", junit_.string()}, {"GOLDEN_JSON_FILE", second.string()}});
        EXPECT_EQ(result.status, 101) << second;
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("GOLDEN_JSON_FILE names the JUnit report's file too"), std::string::npos) << result.err;
        // A link made before the first run names a file that does not exist yet: still the same.
    }
    EXPECT_FALSE(fs::exists(calls)) << "the tool ran";
    // A device is written where it stands, each report in its turn: no clash.
    const SuiteRun devices =
        run({"--exact", "golden_list_empty"}, {{"GOLDEN_JUNIT_FILE", "/dev/null"}, {"GOLDEN_JSON_FILE", "/dev/null"}});
    EXPECT_EQ(devices.status, 0) << devices.err;
    EXPECT_NE(devices.out.find("test golden_list_empty ... ok\n"), std::string::npos) << devices.out;
}

TEST_F(ReportFiles, CtestGivesEachTestsProcessAFileOfItsOwn) {
    // A test directory of its own that holds the build's golden tests, so that CTest's records of
    // this run go there and not into the build's, where the CTest running this test keeps its own.
    const unit::ScratchDir ctest_dir("golden-ctest-");
    std::ofstream(ctest_dir / "CTestTestfile.cmake") << "subdirs(\"" << GOLDEN_TESTS_DIR << "\")\n";
    // The registered golden tests by name: a partial build registers placeholders for the test
    // programs it left out, some of whose names start alike.
    std::string names;
    for (const std::string& name : all_tests()) names += (names.empty() ? "^(" : "|") + name;
    const SuiteRun result = unit::run_program(
        CTEST_PATH, {"--test-dir", ctest_dir.path().string(), "-R", names + ")$", "-j4"},
        {{"GOLDEN_JUNIT_FILE", (scratch_ / "report.xml").string()}, {"TMPDIR", tmp_.path().string()}});
    // Whether the golden tests pass is the chosen tool's matter (a user's, blessed for it); each
    // writing its own whole file is this test's: CTest's status is 0, or 8 for failed tests.
    EXPECT_TRUE(result.status == 0 || result.status == 8) << result.out << result.err;
    std::set<std::string> reported;
    std::set<std::string> ids;
    for (const auto& item : fs::directory_iterator(scratch_)) {
        const std::string name = item.path().filename().string();
        ASSERT_TRUE(name.starts_with("report.golden_") && name.ends_with(".xml")) << name;
        const std::string test = name.substr(7, name.size() - 11);
        const std::string document = read_text(item.path());
        expect_whole_junit(document, 1);
        EXPECT_NE(document.find(" name=\"" + test + "\""), std::string::npos) << document;
        // Each part a suite of its own name and number, so that a merger keeps them apart.
        std::smatch suite;
        ASSERT_TRUE(std::regex_search(document, suite, std::regex{"<testsuite name=\"([^\"]+)\" [^>]* id=\"([0-9]+)\""}))
            << document;
        EXPECT_EQ(suite[1].str(), "golden_vornik " + test);
        ids.insert(suite[2].str());
        if (report_test::tool_available("python3")) { EXPECT_TRUE(valid_junit4(document)) << document; }
        reported.insert(test);
    }
    EXPECT_EQ(reported, all_tests());
    EXPECT_EQ(ids.size(), reported.size());
}

TEST_F(ReportFiles, ARunThatSelectsNothingSaysSoAndFailsWhenAsked) {
    struct Case {
        std::vector<std::string> args;
        Env env;
        std::string line;  // empty: none
        int status;
    };
    const std::vector<Case> cases{
        {{"nosuchtest"}, {}, "warning: no test matches the filter `nosuchtest`\n", 0},
        {{"nosuchtest"}, {{"GOLDEN_NO_TESTS", "fail"}}, "warning: no test matches the filter `nosuchtest`\n", 101},
        {{"--exact", "setup"}, {{"GOLDEN_NO_TESTS", "pass"}}, "warning: no test matches the filter `setup` exactly (--exact)\n", 0},
        {{"xyz", "qqq"}, {{"GOLDEN_NO_TESTS", "fail"}}, "warning: no test matches the filters `xyz`, `qqq`\n", 101},
        {{"--skip", "golden"}, {{"GOLDEN_NO_TESTS", "fail"}}, "warning: --skip `golden` leaves no test\n", 101},
        {{}, {{"TESTBRIDGE_TEST_ONLY", "nosuch"}, {"GOLDEN_NO_TESTS", "fail"}}, "warning: no test matches the filter `nosuch`\n", 101},
        // More shards than tests leave one empty: not a run that selects nothing.
        {{}, {{"TEST_TOTAL_SHARDS", "50"}, {"TEST_SHARD_INDEX", "49"}, {"GOLDEN_NO_TESTS", "fail"}}, "", 0},
        {{"list_empty"}, {{"GOLDEN_NO_TESTS", "fail"}}, "", 0},
    };
    for (const Case& c : cases) {
        const SuiteRun result = run(c.args, c.env);
        EXPECT_EQ(result.status, c.status) << c.line << result.err;
        EXPECT_EQ(result.err, c.line);
    }
    const SuiteRun refused = run({}, {{"GOLDEN_NO_TESTS", "never"}});
    EXPECT_EQ(refused.status, 101);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("GOLDEN_NO_TESTS is `never`, should be pass or fail."), std::string::npos) << refused.err;
}

TEST_F(ReportFiles, TheToolsControlBytesStayInertOnTheConsole) {
    // setup's marker check fails and shows what the tool wrote: an escape sequence among it.
    const std::string tool = tool_where("setup", "printf 'clear\\033[2J\\tend\\r\\n' >&2; exit 0");
    const fs::path log = scratch_ / "log";
    for (const std::vector<std::string>& style : {std::vector<std::string>{}, {"-q"}}) {
        std::vector<std::string> args = style;
        args.insert(args.end(), {"--exact", "golden_setup"});
        const SuiteRun result = run(args, {{"VORNIK_BINARY", tool}});
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find('\r'), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("got: clear\\u{1b}[2J\tend\\r\n"), std::string::npos) << result.out;
    }
    // The report files show them as the console does, in every text: the failure's message and
    // text, and the output.
    const SuiteRun filed = run({"--exact", "golden_setup"}, {{"VORNIK_BINARY", tool}, {"GOLDEN_JUNIT_FILE", junit_.string()},
                                                            {"GOLDEN_JSON_FILE", json_.string()}});
    EXPECT_EQ(filed.status, 101);
    const std::string document = read_text(junit_);
    EXPECT_EQ(document.find('\x1b'), std::string::npos) << document;
    EXPECT_NE(document.find("<failure message=\"stderr of setup testid should contain 'READY:testid'\""),
              std::string::npos)
        << document;
    EXPECT_EQ(document.find("\xEF\xBF\xBD"), std::string::npos) << document;
    EXPECT_EQ(count_of(document, "got: clear\\u{1b}[2J\tend\\r\n"), 2u) << document;
    EXPECT_EQ(count_of(read_text(json_), "got: clear\\\\u{1b}[2J\\tend\\\\r\\n"), 2u) << read_text(json_);
    // Text without control characters reads as before: a tab and line breaks stay.
    const SuiteRun plain = run({"--exact", "golden_setup"}, {{"VORNIK_BINARY", tool_where("setup", "echo 'a\tb' >&2; exit 0")}});
    EXPECT_NE(plain.out.find("got: a\tb\n"), std::string::npos) << plain.out;
}

// How many JSON events `text` holds, each a line of its own; an event that shares a line with
// the console's text (a test's name before its result) counts as -1000, so that no count is met.
long whole_json_event_lines(const std::string& text) {
    long events = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("{ \"type\": \"");
        if (at == std::string::npos) continue;
        events += at == 0 && line.back() == '}' ? 1 : -1000;
    }
    return events;
}

TEST_F(ReportFiles, AReportToTheConsolesOwnFileSharesItsWritesAndNeverTakesAPartsName) {
    const fs::path out = scratch_ / "out.txt";
    // GOLDEN_REPORT_PART as CTest sets it: never added to what is the run's own output.
    const std::string part = "part_" + std::to_string(::getpid());
    struct Case {
        const char* what;
        std::string json_file;
    };
    for (const Case& c : {Case{"/dev/stdout redirected to a file", "/dev/stdout"}, Case{"the same path", out.string()}}) {
        SCOPED_TRACE(c.what);
        // One test at a time, the console leaves each test's line open while it runs; the terse
        // report keeps its line of dots open to the end.
        for (const auto& [parted, args] : {std::pair{false, std::vector<std::string>{"--test-threads", "1"}},
                                           std::pair{true, std::vector<std::string>{"--test-threads", "1"}},
                                           std::pair{false, std::vector<std::string>{"-q"}}}) {
            fs::remove(out);
            Env env{{"GOLDEN_JSON_FILE", c.json_file}};
            if (parted) env.emplace_back("GOLDEN_REPORT_PART", part);
            const SuiteRun result = shell(args, env, ">" + quoted(out.string()));
            EXPECT_NE(result.err.find("status 0"), std::string::npos) << result.err;
            const std::string text = read_text(out);
            // The console's report and the events, each whole, none written over another.
            EXPECT_NE(text.find("\ntest result: ok. " + unit::suite_size + " passed; "), std::string::npos) << text;
            EXPECT_EQ(whole_json_event_lines(text), static_cast<long>(golden::test_positions.size() * 2 + 2)) << text;
            EXPECT_FALSE(fs::exists(c.json_file + "." + part));
            EXPECT_FALSE(fs::exists(fs::path{c.json_file}.replace_extension("." + part + ".txt")));
        }
    }

    // Interrupted while a test's console line is open: what waited starts on a line of its own.
    fs::remove(out);
    const SuiteRun interrupted = unit::run_program(
        "/bin/sh", {"-c", "env VORNIK_BINARY=" + quoted(tool_where("list", "exec sleep 30")) +
                              " GOLDEN_JSON_FILE=/dev/stdout TMPDIR=" + quoted(tmp_.path().string()) + " " +
                              quoted(GOLDEN_VORNIK_EXE) + " --test-threads 1 >" + quoted(out.string()) +
                              " & suite=$!; sleep 1; kill -TERM $suite; wait $suite"},
        {});
    EXPECT_EQ(interrupted.status, 143) << interrupted.err;
    const std::string text = read_text(out);
    EXPECT_NE(text.find("\ntest golden_list_empty ... \n{ \"type\": "), std::string::npos) << text;
    // Every test's result or not_run event, and the suite's two.
    EXPECT_GE(whole_json_event_lines(text), static_cast<long>(golden::test_positions.size() + 2)) << text;
}

TEST_F(ReportFiles, ARunEndedByItsLogFileOrAReportFileLeavesNoEarlierReport) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Env env;
        std::string reason;
        std::set<std::string> kept;  // files the run does not name
    };
    const std::string missing = (scratch_ / "missing" / "file").string();
    const Env both{{"GOLDEN_JUNIT_FILE", junit_.string()}, {"GOLDEN_JSON_FILE", json_.string()}};
    const std::vector<Case> cases{
        {"a log that cannot be written", {"--logfile", "/dev/full"}, both, "No space left on device", {}},
        {"a log that cannot be opened", {"--logfile", missing}, both, "No such file or directory", {}},
        {"a report file that cannot be opened",
         {},
         {{"GOLDEN_JUNIT_FILE", junit_.string()}, {"GOLDEN_JSON_FILE", missing}},
         "cannot write the JSON report file",
         {"events.jsonl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(junit_) << "<testsuites><testsuite name=\"an earlier run\" tests=\"1\" failures=\"0\"/></testsuites>";
        std::ofstream(json_) << "{ \"type\": \"suite\", \"event\": \"ok\" }\n";
        const SuiteRun result = run(c.args, c.env);
        EXPECT_EQ(result.status, 101);
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        std::set<std::string> left;
        for (const auto& item : fs::directory_iterator(scratch_)) left.insert(item.path().filename().string());
        EXPECT_EQ(left, c.kept);
    }
}

TEST_F(ReportFiles, ALogFileThatIsAReportFileIsRefusedBeforeTheFirstTest) {
    const fs::path calls = scratch_ / "calls";
    const std::string tool = fake_tool("echo \"$1\" >> '" + calls.string() + "'\nexec '" + VORNIK_EXE + "' \"$@\"");
    for (const char* variable : {"GOLDEN_JUNIT_FILE", "GOLDEN_JSON_FILE"}) {
        SCOPED_TRACE(variable);
        std::ofstream(junit_) << "an earlier log\n";
        const SuiteRun result =
            run({"--logfile", junit_.string()}, {{"VORNIK_BINARY", tool}, {variable, (scratch_ / "." / "junit.xml").string()}});
        EXPECT_EQ(result.status, 101);
        EXPECT_NE(result.err.find(std::string(variable) + " names the log file too"), std::string::npos) << result.err;
        EXPECT_EQ(read_text(junit_), "an earlier log\n");
    }
    EXPECT_FALSE(fs::exists(calls)) << "the tool ran";
    // A device takes both as they come.
    const SuiteRun devices = run({"--logfile", "/dev/null"}, {{"GOLDEN_JSON_FILE", "/dev/null"}});
    EXPECT_EQ(devices.status, 0) << devices.err;
}

TEST_F(ReportFiles, AReplacedReportKeepsItsModeOwnerAndGroup) {
    struct Case {
        const char* what;
        mode_t mode;
        bool given_away;  // owned by another user and group, which takes root
    };
    const passwd* nobody = ::getpwnam("nobody");
    for (const Case& c : {Case{"private", 0600, false}, Case{"another user's", 0640, true}}) {
        SCOPED_TRACE(c.what);
        if (c.given_away && (::geteuid() != 0 || nobody == nullptr)) {
            std::cout << "skipped: giving a file to \"nobody\" takes root\n";
            continue;
        }
        std::ofstream(junit_) << "an earlier run's report";
        ASSERT_EQ(::chmod(junit_.c_str(), c.mode), 0);
        if (c.given_away) {
            ASSERT_EQ(::chown(junit_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        struct stat before {};
        ASSERT_EQ(::stat(junit_.c_str(), &before), 0);
        const SuiteRun result = run({"list_empty"}, {{"GOLDEN_JUNIT_FILE", junit_.string()}});
        EXPECT_EQ(result.status, 0) << result.err;
        expect_whole_junit(read_text(junit_), 1);
        struct stat after {};
        ASSERT_EQ(::stat(junit_.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not replaced";
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        fs::remove(junit_);
    }
}

}  // namespace
