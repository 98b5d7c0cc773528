/*
 * Runs small registries of test bodies through execute_tests and compares the reported events,
 * turned into short lines, with the run that is expected. The run helper records the events
 * through describe and keeps the finished tests for closer checks, while judge_outcome and
 * worker_count are also called directly. Bodies and tests share globals: counters, a recorded
 * thread name and gates, so a test that checks a counter or waits on a gate resets it before its
 * run. A body held on a gate has to be released and waited for before its test ends, because
 * another test closes and reuses the same gates.
 */
#include "runner/execution.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os_thread.hpp"
#include "runner/capture.hpp"
#include "runner/current_body.hpp"
#include "runner/failure_hook.hpp"
#include "unit/scoped_env.hpp"

namespace runner {
namespace {

using Kind = TestVerdict::Kind;
using namespace std::chrono_literals;

// A flag that bodies and the test wait on; waits give up after a long while so that a fault
// shows as a failed check rather than a hung test.
class Gate {
public:
    // Notifies under the lock: a waiter that sees the gate open may end the process, destroying
    // the gate, and a body detached by its run must be done with it by then.
    void open() {
        const std::lock_guard hold(mutex_);
        // Set under the mutex so that a waiter which has just found the gate closed, but is not
        // asleep yet, cannot miss the notification.
        open_ = true;
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock hold(mutex_);
        // The predicate is checked before sleeping and after each wakeup, so a gate opened earlier
        // lets the caller through at once and a spurious wakeup does not. The result is false only
        // when the gate is still closed after 20 seconds.
        return changed_.wait_for(hold, 20s, [&] { return open_; });
    }
    // A gate stays open once opened. A test that uses a global gate closes it before starting its
    // run, or bodies would pass straight through on the opening left by an earlier test.
    void close() {
        const std::lock_guard hold(mutex_);
        open_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Atomic because concurrent runs may call bodies from several threads.
std::atomic<int> bodies_called{0};

std::optional<std::string> passes() {
    ++bodies_called;
    return std::nullopt;
}
// Needs no return statement, since raise_failure throws. It also writes the failure text to the
// thread's capture first, which is why the finished test has output as well as a message.
std::optional<std::string> raises() { raise_failure("boom"); }
// A body reports failure by returning a string and success by returning nullopt; this way of
// failing throws nothing.
std::optional<std::string> returns_error() { return "returned error"; }
std::optional<std::string> throws_int() { throw 42; }
std::optional<std::string> throws_std() { throw std::runtime_error("runtime trouble"); }
std::optional<std::string> prints() {
    std::cout << "to cout\n";
    std::cerr << "to cerr\n";
    print_out("to print_out\n");
    // The helper thread inherits this thread's capture, and the join makes sure its line is
    // written before the body returns, which also fixes its place as the last of the four.
    start_inheriting_thread([] { std::cout << "from a helper thread\n"; }).join();
    return std::nullopt;
}

// Has no lock: the body that writes it is used in serial runs, and the tests read it after run has
// returned.
std::string seen_thread_name;
std::optional<std::string> records_its_name() {
    seen_thread_name = thread_name();
    return std::nullopt;
}

Gate slow_gate;
// Opened by the body once it is past slow_gate. A test waits on it to know that the body is
// finished with the gates, even when the run returned without waiting for that body.
Gate slow_done;
std::optional<std::string> waits_for_gate() {
    const bool opened = slow_gate.wait();
    // Comes before the check of the result, so the waiting test is released on the timeout path
    // too. The body touches no gate after this.
    slow_done.open();
    if (!opened) return "gate never opened";
    return std::nullopt;
}

std::atomic<int> arrived{0};
Gate all_arrived;
// Passes only when all four such bodies run at the same time.
std::optional<std::string> meets_the_others() {
    // Comparing the result of the increment itself means that exactly one body sees 4 and opens
    // the gate, even when they arrive together. If the runner started only three at once, none
    // would open it and the waits would give up.
    if (++arrived == 4) all_arrived.open();
    if (!all_arrived.wait()) return "the others never arrived";
    return std::nullopt;
}

// Sleeps well past the 1 ms warning time used with it, so a serial run has had every chance to
// announce a long test.
std::optional<std::string> sleeps_briefly() {
    std::this_thread::sleep_for(30ms);
    return std::nullopt;
}

// Fields not set here keep the defaults of TestEntry; tests change kind, ignore, should_panic or
// the context on the returned value before placing it in a registry.
TestEntry entry(std::string_view name, TestBody body) {
    TestEntry made;
    made.name = name;
    made.body = body;
    return made;
}

// One event as a short line, for comparing whole runs.
std::string describe(const RunEvent& event) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, event::RemovedCount>) {
                return "removed " + std::to_string(e.count);
            } else if constexpr (std::is_same_v<E, event::SelectedCount>) {
                // The seed is shown only when the event carries one: "selected 5" for a plain run,
                // "selected 9 seed 1" for a shuffled one.
                return "selected " + std::to_string(e.count) + (e.seed ? " seed " + std::to_string(*e.seed) : "");
            } else if constexpr (std::is_same_v<E, event::Starting>) {
                return "start " + std::string(e.entry.name);
            } else if constexpr (std::is_same_v<E, event::RunningLong>) {
                return "long " + std::string(e.entry.name);
            } else if constexpr (std::is_same_v<E, event::Interrupted>) {
                std::string line = "interrupted";
                for (const auto& test : e.stopped) line += " stopped " + std::string(test.entry.name);
                for (const auto& entry : e.not_started) line += " unstarted " + std::string(entry.name);
                return line;
            } else if constexpr (std::is_same_v<E, event::NotRun>) {
                std::string line = "not run";
                for (const auto& entry : e.tests) line.append(" ").append(entry.name);
                return line;
            } else {
                // The verdict's kind is the index, so the names must stay in the order of
                // TestVerdict::Kind, and a kind added at its end needs a name here or the lookup
                // reads past the array. This branch takes whatever event type is not named above;
                // one without a matching test member would not compile.
                static constexpr const char* kinds[] = {"passed", "failed", "noted", "ignored", "overtime"};
                return "finish " + std::string(e.test.entry.name) + " " +
                       kinds[static_cast<int>(e.test.result.kind)];
            }
        },
        event);
}

// The lines hold the events in the order they were reported. The finished tests are in order of
// completion, so an index into them equals a test's id only when the run is serial and unshuffled.
struct RunRecord {
    IoStatus status;
    std::vector<std::string> lines;
    std::vector<FinishedTest> finished;
};

// The optional extra callback sees each event after it is recorded and decides the status handed
// back to the runner, which lets a test fail the report or react to an event. The vectors are
// filled without a lock, so this relies on events being reported one at a time.
RunRecord run(const RunOptions& options, std::span<const TestEntry> registry, ExecutionTuning tuning = {},
        const std::function<IoStatus(const RunEvent&)>& extra = nullptr) {
    RunRecord result;
    result.status = execute_tests(
        options, registry,
        [&](RunEvent&& event) -> IoStatus {
            result.lines.push_back(describe(event));
            // Copies the test instead of moving it out, because extra still receives the same
            // event afterwards.
            if (auto* finished = std::get_if<event::Finished>(&event)) result.finished.push_back(finished->test);
            return extra ? extra(event) : IoStatus{};
        },
        tuning);
    return result;
}

// With one thread a test finishes before the next one starts, so the whole list of lines is
// predictable and can be compared in one go.
RunOptions serial() {
    RunOptions options;
    options.test_threads = 1;
    return options;
}

// The reference points into the given record, which must outlive its use; with duplicate names the
// first to finish is returned.
const FinishedTest& finished_named(const RunRecord& result, std::string_view name) {
    const auto found = std::find_if(result.finished.begin(), result.finished.end(),
                                    [&](const FinishedTest& test) { return test.entry.name == name; });
    if (found != result.finished.end()) return *found;
    // A missing test fails the test; what follows reads an empty result instead of past the end.
    ADD_FAILURE() << name << " did not finish";
    // Static because it is returned by reference and must outlive the call.
    static const FinishedTest missing{};
    return missing;
}

// Covers the ways a body can end: a pass, a raised failure, a returned error, a thrown int and a
// thrown standard exception. A failing test does not stop the ones after it, as fail_fast is not
// set.
TEST(ExecuteTests, SerialRunReportsEachOutcomeInOrder) {
    const TestEntry registry[] = {entry("a_passes", passes), entry("b_raises", raises),
                                  entry("c_returns_error", returns_error), entry("d_throws_int", throws_int),
                                  entry("e_throws_std", throws_std)};
    const RunRecord result = run(serial(), registry);
    ASSERT_TRUE(result.status.ok());
    EXPECT_EQ(result.lines, (std::vector<std::string>{
                                "removed 0", "selected 5", "start a_passes", "finish a_passes passed",
                                "start b_raises", "finish b_raises failed", "start c_returns_error",
                                "finish c_returns_error failed", "start d_throws_int", "finish d_throws_int failed",
                                "start e_throws_std", "finish e_throws_std failed"}));
    for (std::size_t id = 0; id < result.finished.size(); ++id) {
        EXPECT_EQ(result.finished[id].id, id);
        EXPECT_FALSE(result.finished[id].exec_time) << "measured without time limits";
    }
    EXPECT_EQ(result.finished[0].output, "");
    EXPECT_TRUE(result.finished[1].output.starts_with("\nthread 'b_raises' (")) << result.finished[1].output;
    // The thread id between the parentheses differs from run to run, so the header is checked in
    // pieces on both sides of it.
    EXPECT_NE(result.finished[1].output.find(") panicked at "), std::string::npos);
    EXPECT_NE(result.finished[1].output.find(":\nboom\n"), std::string::npos);
    // A returned error is a failure but is written nowhere.
    EXPECT_EQ(result.finished[2].output, "");
    // An int carries no message, so the output names the type of what was thrown instead.
    EXPECT_NE(result.finished[3].output.find("non-text payload of type int"), std::string::npos);
    EXPECT_NE(result.finished[4].output.find("\nruntime trouble\n"), std::string::npos);
}

// One body for many entries, each told apart by its context.
std::optional<std::string> fails_with_context(const void* context) {
    return std::string{*static_cast<const std::string*>(context)};
}

// The plain body is null in both entries, so the messages can only come from context_body. The
// runner is given bare pointers to the two strings, which therefore have to live until the run is
// over.
TEST(ExecuteTests, AContextBodyIsCalledWithItsEntrysContext) {
    const std::string first = "first context";
    const std::string second = "second context";
    TestEntry a = entry("a", nullptr);
    a.context_body = fails_with_context;
    a.context = &first;
    TestEntry b = entry("b", nullptr);
    b.context_body = fails_with_context;
    b.context = &second;
    const TestEntry registry[] = {a, b};
    const RunRecord result = run(serial(), registry);
    ASSERT_TRUE(result.status.ok());
    ASSERT_EQ(result.finished.size(), 2u);
    EXPECT_EQ(result.finished[0].result.kind, TestVerdict::Kind::Failed);
    EXPECT_EQ(finished_named(result, "a").message, "first context");
    EXPECT_EQ(finished_named(result, "b").message, "second context");
}

TEST(ExecuteTests, WorkerThreadIsNamedAfterTheTest) {
    const TestEntry registry[] = {entry("names_its_thread", records_its_name)};
    ASSERT_TRUE(run(serial(), registry).status.ok());
    EXPECT_EQ(seen_thread_name, "names_its_thread");
}

// The system may refuse a test its thread (a process limit): the body then runs on the calling
// thread, and its failures still name the test, not the thread that ran it.
TEST(ExecuteTests, ATestRefusedItsThreadRunsOnTheCallingThreadUnderItsOwnName) {
    const std::string caller = thread_name();
    const TestEntry registry[] = {entry("names_its_thread", records_its_name), entry("raises", raises)};
    // Makes the runner behave as if the thread could not be started, without having to reach a
    // real process limit.
    const RunRecord result = run(serial(), registry, ExecutionTuning{.threads_refused = true});
    ASSERT_TRUE(result.status.ok());
    EXPECT_EQ(seen_thread_name, caller) << "the body had a thread of its own";
    EXPECT_EQ(finished_named(result, "names_its_thread").result.kind, Kind::Passed);
    const FinishedTest& failed = finished_named(result, "raises");
    EXPECT_EQ(failed.result.kind, Kind::Failed);
    EXPECT_TRUE(failed.output.starts_with("\nthread 'raises' (")) << failed.output;
    // Outside the body the calling thread is itself again.
    EXPECT_EQ(thread_name(), caller);
    // Outside a body the current test name is the thread's own name, so a name left behind by
    // "raises" would show up here.
    EXPECT_EQ(current_test_name(), caller);
}

TEST(ExecuteTests, ShouldPanicModesThroughARun) {
    TestEntry expects_any = entry("expects_any", raises);
    expects_any.should_panic = {ShouldPanic::Mode::Yes};
    TestEntry expects_text = entry("expects_text", raises);
    // The text needs only to occur within the message: "oo" is found inside "boom", so this entry
    // passes.
    expects_text.should_panic = {ShouldPanic::Mode::YesWithText, "oo"};
    TestEntry wrong_text = entry("wrong_text", returns_error);
    // A returned error counts as the expected failure just like a raised one, and its text is
    // searched too. "returned error" does not contain "boom", so the verdict is a failure with a
    // note quoting both.
    wrong_text.should_panic = {ShouldPanic::Mode::YesWithText, "boom"};
    TestEntry int_payload = entry("int_payload", throws_int);
    // A thrown int has no text to search, so the entry fails with a note naming the type rather
    // than with a mismatch of strings.
    int_payload.should_panic = {ShouldPanic::Mode::YesWithText, "boom"};
    TestEntry never_fails = entry("never_fails", passes);
    never_fails.should_panic = {ShouldPanic::Mode::Yes};
    const TestEntry registry[] = {expects_any, expects_text, wrong_text, int_payload, never_fails};

    const RunRecord result = run(serial(), registry);
    ASSERT_EQ(result.finished.size(), 5u);
    EXPECT_EQ(result.finished[0].result, (TestVerdict{Kind::Passed, ""}));
    EXPECT_EQ(result.finished[1].result, (TestVerdict{Kind::Passed, ""}));
    EXPECT_EQ(result.finished[2].result,
              (TestVerdict{Kind::FailedWithNote, "panic did not contain expected string\n"
                                                 "      panic message: \"returned error\"\n"
                                                 " expected substring: \"boom\""}));
    EXPECT_EQ(result.finished[3].result,
              (TestVerdict{Kind::FailedWithNote, "expected panic with string value,\n"
                                                 " found non-string value: `int`\n"
                                                 "     expected substring: \"boom\""}));
    EXPECT_EQ(result.finished[4].result, (TestVerdict{Kind::FailedWithNote, "test did not panic as expected"}));
}

// Hands judge_outcome made-up outcomes and durations, so the edges of the time limits can be
// checked exactly and without waiting.
TEST(JudgeOutcome, TimeCheckAndNotes) {
    TestEntry integration = entry("slow", passes);
    integration.kind = TestKind::Integration;
    TimeLimits limits;
    limits.ensure = true;
    const BodyOutcome completed;
    // Reaching the limit is enough: under the default limits for an integration test 999 ms still
    // passes, while 1000 ms is over time.
    EXPECT_EQ(judge_outcome(integration, completed, limits, 999ms).kind, Kind::Passed);
    EXPECT_EQ(judge_outcome(integration, completed, limits, 1000ms).kind, Kind::OverTime);
    // Without limits the duration is not judged at all, and below, limits that are not ensured do
    // not change the verdict either.
    EXPECT_EQ(judge_outcome(integration, completed, std::nullopt, 5000ms).kind, Kind::Passed);
    limits.ensure = false;
    EXPECT_EQ(judge_outcome(integration, completed, limits, 5000ms).kind, Kind::Passed);
    limits.ensure = true;
    // A failure stays a failure however long it took.
    EXPECT_EQ(judge_outcome(integration, BodyOutcome{false, "x", ""}, limits, 5000ms).kind, Kind::Failed);

    TestEntry located = integration;
    located.should_panic = {ShouldPanic::Mode::Yes};
    located.source_path = "tests/a \"b\".cpp";
    located.start_line = 12;
    located.start_col = 4;
    // An entry with a source path gets path, line and column added to this note. The path is
    // written as it is, so the quotes in it are not escaped.
    EXPECT_EQ(judge_outcome(located, completed, std::nullopt, std::nullopt).note,
              "test did not panic as expected at tests/a \"b\".cpp:12:4");
    // The failure is what this entry expects, so it would be a pass, and a pass can still become
    // over time. The ordinary failure above keeps its verdict with the same duration.
    EXPECT_EQ(judge_outcome(located, BodyOutcome{false, "x", ""}, limits, 5000ms).kind, Kind::OverTime);

    located.should_panic = {ShouldPanic::Mode::YesWithText, "tab\there"};
    // Both quoted texts are escaped, so a real newline and a real tab appear as \n and \t and each
    // stays on one line. This note gives no location, although the entry has one.
    EXPECT_EQ(judge_outcome(located, BodyOutcome{false, "line\nbreak", ""}, std::nullopt, std::nullopt).note,
              "panic did not contain expected string\n      panic message: \"line\\nbreak\"\n"
              " expected substring: \"tab\\there\"");
}

// The limits are chosen by the kind of the entry: the two share one body, but only the unit test
// has its limit lowered to zero, which any duration reaches.
TEST(ExecuteTests, EnsuredTimeLimitsTurnPassesIntoOverTime) {
    RunOptions options = serial();
    options.time_limits = TimeLimits{};
    options.time_limits->ensure = true;
    options.time_limits->unit = {0ns, 0ns};  // every unit test reaches it
    TestEntry as_integration = entry("integration", passes);
    as_integration.kind = TestKind::Integration;
    const TestEntry registry[] = {entry("unit", passes), as_integration};
    const RunRecord result = run(options, registry);
    ASSERT_EQ(result.finished.size(), 2u);
    EXPECT_EQ(result.finished[0].result.kind, Kind::OverTime);
    EXPECT_EQ(result.finished[1].result.kind, Kind::Passed);
    // Setting time limits is what makes the runner measure; the serial run without them reported
    // no times.
    EXPECT_TRUE(result.finished[0].exec_time && result.finished[1].exec_time);
}

// Of four entries one is skipped, giving "removed 1" and "selected 3". An ignored entry still
// counts as selected and gets its start and finish lines, but its body is not called, so two calls
// remain.
TEST(ExecuteTests, SelectionCountsAndIgnoredEntries) {
    TestEntry ignored = entry("ignored", passes);
    ignored.ignore = true;
    const TestEntry registry[] = {entry("keep_a", passes), entry("drop", passes), ignored, entry("keep_b", passes)};
    RunOptions options = serial();
    options.skip = {"drop"};
    bodies_called = 0;
    const RunRecord result = run(options, registry);
    EXPECT_EQ(result.lines, (std::vector<std::string>{"removed 1", "selected 3", "start keep_a", "finish keep_a passed",
                                                      "start ignored", "finish ignored ignored", "start keep_b",
                                                      "finish keep_b passed"}));
    EXPECT_EQ(bodies_called, 2);
    // Ids count the selected entries in registry order.
    EXPECT_EQ(result.finished[2].id, 2u);
}

// Entry "b" would fail if its body ran, and the time limits would give a time if anything were
// measured. Both thread counts are tried so that the serial and the concurrent way of running are
// covered.
TEST(ExecuteTests, WithoutRunningBodiesEveryTestIsIgnored) {
    const TestEntry registry[] = {entry("a", passes), entry("b", raises), entry("c", passes)};
    for (const std::uint64_t threads : {1u, 4u}) {
        RunOptions options;
        options.test_threads = threads;
        options.run_bodies = false;
        options.time_limits = TimeLimits{};
        bodies_called = 0;
        const RunRecord result = run(options, registry);
        EXPECT_EQ(bodies_called, 0);
        ASSERT_EQ(result.finished.size(), 3u);
        for (const auto& test : result.finished) {
            EXPECT_EQ(test.result.kind, Kind::Ignored);
            EXPECT_FALSE(test.exec_time);
            EXPECT_EQ(test.output, "");
        }
        EXPECT_EQ(std::count_if(result.lines.begin(), result.lines.end(),
                                [](const std::string& line) { return line.starts_with("start "); }),
                  3);
    }
}

TEST(ExecuteTests, ConcurrentRunStartsUpToNAtOnce) {
    // The count has to start from zero and the gate closed, or the bodies could pass without
    // having met.
    arrived = 0;
    all_arrived.close();
    const TestEntry registry[] = {entry("m1", meets_the_others), entry("m2", meets_the_others),
                                  entry("m3", meets_the_others), entry("m4", meets_the_others),
                                  entry("p5", passes),           entry("r6", raises)};
    RunOptions options;
    options.test_threads = 4;
    const RunRecord result = run(options, registry);
    ASSERT_TRUE(result.status.ok());
    // Two count events, then a start and a finish for each of the six tests: 2 + 2 * 6 = 14 lines.
    ASSERT_EQ(result.lines.size(), 2u + 2 * 6);
    EXPECT_EQ(result.lines[0], "removed 0");
    EXPECT_EQ(result.lines[1], "selected 6");
    // All four meeting bodies start before any result is awaited.
    EXPECT_EQ(std::vector<std::string>(result.lines.begin() + 2, result.lines.begin() + 6),
              (std::vector<std::string>{"start m1", "start m2", "start m3", "start m4"}));
    for (const auto name : {"m1", "m2", "m3", "m4", "p5"}) {
        // Looked up by name because the order in which concurrent tests finish is not fixed. The
        // ids still follow the registry: "r6" is the sixth entry and has id 5.
        const FinishedTest& test = finished_named(result, name);
        EXPECT_EQ(test.result.kind, Kind::Passed) << name;
        EXPECT_EQ(test.output, "") << name;
    }
    EXPECT_EQ(finished_named(result, "r6").id, 5u);
    EXPECT_TRUE(finished_named(result, "r6").output.starts_with("\nthread 'r6' ("));
}

TEST(ExecuteTests, CapturedRunCollectsStreamsAndHelperThreads) {
    // Kept to show that the run puts back the stream buffer it found on std::cout.
    std::streambuf* const original = std::cout.rdbuf();
    const TestEntry registry[] = {entry("prints", prints)};
    const RunRecord captured = run(serial(), registry);
    ASSERT_EQ(captured.finished.size(), 1u);
    EXPECT_EQ(captured.finished[0].output, "to cout\nto cerr\nto print_out\nfrom a helper thread\n");
    EXPECT_EQ(std::cout.rdbuf(), original) << "hooks left installed after the run";

    RunOptions no_capture = serial();
    // Without capture the failure text is not collected, so the finished test has no output even
    // though its body raised.
    no_capture.no_capture = true;
    const TestEntry failing[] = {entry("raises", raises)};
    const RunRecord uncaptured = run(no_capture, failing);
    ASSERT_EQ(uncaptured.finished.size(), 1u);
    EXPECT_EQ(uncaptured.finished[0].output, "");
}

// Pins the exact shuffle for seed 1 and these nine entries: registry index 5 starts first and
// index 2 comes last. A change to the shuffle would alter what a given seed replays and fails
// here.
TEST(ExecuteTests, SeedShufflesStartOrderButNotIds) {
    const TestEntry registry[] = {
        entry("golden_cleanup_session_empty", passes), entry("golden_deliver", passes),
        entry("golden_deliver_no_target", passes),     entry("golden_list_empty", passes),
        entry("golden_session_resume_empty", passes),  entry("golden_setup", passes),
        entry("golden_stop_all", passes),              entry("golden_stop_nonexistent", passes),
        entry("golden_unknown_cmd", passes)};
    RunOptions options = serial();
    options.shuffle_seed = 1;
    const RunRecord result = run(options, registry);
    ASSERT_EQ(result.finished.size(), 9u);
    EXPECT_EQ(result.lines[1], "selected 9 seed 1");
    EXPECT_EQ(result.lines[2], "start golden_setup");
    EXPECT_EQ(result.finished[0].id, 5u);
    EXPECT_EQ(result.lines.back(), "finish golden_deliver_no_target passed");
    EXPECT_EQ(result.finished.back().id, 2u);
}

// With two threads "slow" and "fails" start together, and the failure ends the run while "slow" is
// still held at its gate. "slow" has started but has no result, so it is listed as not run beside
// "later", which was never started.
TEST(ExecuteTests, FailFastStopsWithoutWaitingForRunningTestsAndNamesWhatDidNotRun) {
    slow_gate.close();
    slow_done.close();
    const TestEntry registry[] = {entry("slow", waits_for_gate), entry("fails", raises), entry("later", passes)};
    RunOptions options;
    options.test_threads = 2;
    options.fail_fast = true;
    const RunRecord result = run(options, registry);
    // Returning at all shows the run did not wait for "slow".
    EXPECT_TRUE(result.status.ok());
    EXPECT_EQ(result.lines, (std::vector<std::string>{"removed 0", "selected 3", "start slow", "start fails",
                                                      "finish fails failed", "not run slow later"}));
    // The body of "slow" is still waiting when run returns. It is released and waited for here, so
    // that it is finished with the gates before another test closes them.
    slow_gate.open();
    ASSERT_TRUE(slow_done.wait());

    const TestEntry serial_registry[] = {entry("fails", raises), entry("later", passes)};
    // A serial run has nothing else in progress when the first test fails, so only the tests after
    // it are listed as not run.
    const RunRecord serial_result = run([] {
        RunOptions o = serial();
        o.fail_fast = true;
        return o;
    }(), serial_registry);
    EXPECT_EQ(serial_result.lines,
              (std::vector<std::string>{"removed 0", "selected 2", "start fails", "finish fails failed", "not run later"}));
}

TEST(ExecuteTests, ReportErrorStopsTheRunAtOnce) {
    const TestEntry registry[] = {entry("a", passes), entry("b", passes), entry("c", passes)};
    int finishes = 0;
    const RunRecord result = run(serial(), registry, {}, [&](const RunEvent& event) -> IoStatus {
        // The counter moves only for finish events, so the first finished test gets the error and
        // other events are accepted.
        if (std::holds_alternative<event::Finished>(event) && ++finishes == 1) {
            return IoError::kind_only(ErrorKind::BrokenPipe);
        }
        return {};
    });
    ASSERT_FALSE(result.status.ok());
    EXPECT_EQ(result.status.error().kind(), ErrorKind::BrokenPipe);
    // The failed report is still the last line because run records an event before passing it to
    // extra. Neither a start of "b" nor a list of tests not run follows it.
    EXPECT_EQ(result.lines.back(), "finish a passed");
}

TEST(ExecuteTests, LongRunningTestIsAnnouncedOnceAndOnlyInConcurrentRuns) {
    slow_gate.close();
    slow_done.close();
    const TestEntry registry[] = {entry("slow", waits_for_gate), entry("quick", passes)};
    RunOptions options;
    options.test_threads = 2;
    // Tests still running after 1 ms count as long, so the announcement comes without a real
    // delay.
    const ExecutionTuning tuning{1ms};
    // The slow test is released only once the report has heard about it.
    const RunRecord result = run(options, registry, tuning, [](const RunEvent& event) -> IoStatus {
        if (const auto* running = std::get_if<event::RunningLong>(&event); running && running->entry.name == "slow") {
            // If the announcement never came, the gate would stay closed, the body would give up
            // after its 20 seconds and the check for a pass would fail instead of the test
            // hanging.
            slow_gate.open();
        }
        return {};
    });
    ASSERT_TRUE(slow_done.wait());
    EXPECT_EQ(finished_named(result, "slow").result.kind, Kind::Passed);
    const auto position = [&](const std::string& line) {
        return std::find(result.lines.begin(), result.lines.end(), line) - result.lines.begin();
    };
    EXPECT_EQ(std::count(result.lines.begin(), result.lines.end(), "long slow"), 1);
    // "quick" may or may not take longer than 1 ms on a busy machine, so one announcement is
    // tolerated but not required.
    EXPECT_LE(std::count(result.lines.begin(), result.lines.end(), "long quick"), 1);
    EXPECT_LT(position("start slow"), position("long slow"));
    EXPECT_LT(position("long slow"), position("finish slow passed"));

    const TestEntry sleeper[] = {entry("sleeper", sleeps_briefly)};
    // The sleeper runs for about 30 ms against a warning time of 1 ms, yet a serial run reports no
    // "long" line.
    const RunRecord serial_result = run(serial(), sleeper, tuning);
    EXPECT_EQ(serial_result.lines,
              (std::vector<std::string>{"removed 0", "selected 1", "start sleeper", "finish sleeper passed"}));
}

// The message worker_count raises for a TEST_THREADS value, or the count it gives.
std::string worker_count_with(std::optional<std::string> value) {
    const unit::ScopedEnv set("TEST_THREADS", std::move(value));
    set_thread_capture(std::make_shared<CaptureBuffer>());  // keeps failure texts off the console
    std::string outcome;
    try {
        outcome = std::to_string(worker_count());
    } catch (const RaisedFailure& failure) {
        outcome = failure.message();
    }
    // Taken off before returning, or later output on this thread would keep going into a buffer
    // nobody reads. The text returned comes from the exception, not from the buffer.
    set_thread_capture(nullptr);
    return outcome;
}

// One leading plus is accepted, so "+4" gives 4, while a second plus or a space on either side is
// refused. The longest number is 2 to the power 64, one more than 64 bits can hold, and has to be
// refused rather than wrap round to 0. An unset variable gives the processor count, but at least
// 1.
TEST(WorkerCount, ReadsTestThreads) {
    const struct {
        std::optional<std::string> value;
        std::string outcome;
    } cases[] = {
        {"0", "TEST_THREADS is `0`, should be a positive integer."},
        {"-1", "TEST_THREADS is `-1`, should be a positive integer."},
        {"", "TEST_THREADS is ``, should be a positive integer."},
        {"4 ", "TEST_THREADS is `4 `, should be a positive integer."},
        {" 4", "TEST_THREADS is ` 4`, should be a positive integer."},
        {"++4", "TEST_THREADS is `++4`, should be a positive integer."},
        {"18446744073709551616", "TEST_THREADS is `18446744073709551616`, should be a positive integer."},
        {"+4", "4"},
        {"1", "1"},
        {std::nullopt, std::to_string(std::max<std::size_t>(processor_count(), 1))},
    };
    for (const auto& c : cases) EXPECT_EQ(worker_count_with(c.value), c.outcome) << c.value.value_or("unset");
}

}  // namespace
}  // namespace runner
