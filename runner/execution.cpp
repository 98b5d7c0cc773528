#include "runner/execution.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "platform/os_thread.hpp"
#include "runner/capture.hpp"
#include "runner/capture_redirect.hpp"
#include "runner/current_body.hpp"
#include "runner/exception_type.hpp"
#include "runner/failure_hook.hpp"
#include "runner/run_stop.hpp"
#include "runner/selection.hpp"
#include "runner/settings_table.hpp"
#include "runner/sharding.hpp"
#include "runner/shuffle.hpp"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;


// Finished tests on their way from the workers to the main thread. Shared ownership: a worker
// left running by a stopped run still has somewhere to put its result.
class ResultQueue {
public:
    void push(FinishedTest test) {
        {
            const std::lock_guard hold(mutex_);
            items_.push_back(std::move(test));
        }
        ready_.notify_one();
    }

    // The next result, or none when `deadline` passed first or the run is stopping.
    std::optional<FinishedTest> pop_until(std::optional<Clock::time_point> deadline) {
        std::unique_lock hold(mutex_);
        const auto ready = [&] { return !items_.empty() || woken_; };
        if (deadline) {
            ready_.wait_until(hold, *deadline, ready);
        } else {
            ready_.wait(hold, ready);
        }
        if (items_.empty()) return std::nullopt;
        return take_front();
    }

    // Ends every wait, now and later: the run is stopping.
    void wake() {
        {
            const std::lock_guard hold(mutex_);
            woken_ = true;
        }
        ready_.notify_all();
    }

private:
    FinishedTest take_front() {
        FinishedTest front = std::move(items_.front());
        items_.pop_front();
        return front;
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<FinishedTest> items_;
    bool woken_ = false;
};

// What a worker needs, copied so that it owns everything it touches.
struct TestSettings {
    bool no_capture = false;
    std::optional<TimeLimits> limits;
    std::uint64_t retries = 0;
};

// A location for failures that carry none: where the test is declared, when known.
void run_hook_at_entry(const TestEntry& entry, std::string_view message) {
    if (entry.source_path.empty()) {
        run_failure_hook(message, "<unknown>", 0, 0);
    } else {
        run_failure_hook(message, entry.source_path, static_cast<unsigned>(entry.start_line),
                         static_cast<unsigned>(entry.start_col));
    }
}

BodyOutcome failed(std::optional<std::string> message, std::string payload_type = {}) {
    return {false, std::move(message), std::move(payload_type)};
}

BodyOutcome call_body(const TestEntry& entry) {
    try {
        if (entry.body == nullptr && entry.context_body == nullptr) {
            run_hook_at_entry(entry, "test has no body");
            return failed("test has no body");
        }
        std::optional<std::string> error = entry.context_body ? entry.context_body(entry.context) : entry.body();
        if (error) return failed(std::move(error));
        return {};
    } catch (const RaisedFailure& failure) {
        BodyOutcome outcome = failed(failure.message());
        outcome.reason = failure.reason();
        outcome.attachments = failure.attachments();
        return outcome;
    } catch (const std::exception& error) {
        // Not raised through raise_failure, so the hook has not written it yet.
        run_hook_at_entry(entry, error.what());
        return failed(std::string(error.what()));
    } catch (...) {
        std::string type = current_exception_type_name();
        run_hook_at_entry(entry, "failure with a non-text payload of type " + type);
        return failed(std::nullopt, std::move(type));
    }
}

// One call of the body, judged, with what it printed.
struct TryOutcome {
    TestVerdict verdict;
    std::string message;
    std::optional<std::chrono::nanoseconds> exec_time;
    std::string output;
    std::chrono::nanoseconds duration;
    std::string reason;
    std::vector<std::string> attachments;
};

TryOutcome run_try(const TestEntry& entry, const TestSettings& settings) {
    const CaptureHandle outer = thread_capture();
    CaptureHandle buffer;
    if (!settings.no_capture) {
        buffer = std::make_shared<CaptureBuffer>();
        set_thread_capture(buffer);
    }
    const Clock::time_point started = Clock::now();
    const BodyOutcome outcome = [&] {
        const CurrentTest running{entry.name};
        return call_body(entry);
    }();
    const std::chrono::nanoseconds duration = Clock::now() - started;
    // Reported on the console and in its own formats only when times were asked for.
    std::optional<std::chrono::nanoseconds> exec_time;
    if (settings.limits) exec_time = duration;
    if (buffer) set_thread_capture(outer);
    TestVerdict verdict = judge_outcome(entry, outcome, settings.limits, exec_time);
    std::string message = verdict.kind == TestVerdict::Kind::FailedWithNote ? verdict.note : outcome.message.value_or("");
    // The check's reason belongs to the check's failure, not to a verdict the runner gave.
    std::string reason = verdict.kind == TestVerdict::Kind::Failed ? outcome.reason : std::string();
    return {std::move(verdict), std::move(message), exec_time, buffer ? buffer->take() : std::string(), duration,
            std::move(reason), outcome.attachments};
}

void run_test(const TestEntry& entry, std::size_t id, const TestSettings& settings, ResultQueue& results,
              RunStop& stop) {
    // Left however the worker ends, so that the process can never wait for it forever.
    struct Leave {
        RunStop& stop;
        std::string_view name;
        ~Leave() { stop.body_ended(name); }
    } const leave{stop, entry.name};
    std::vector<FailedTry> failed_tries;
    TryOutcome last = run_try(entry, settings);
    std::chrono::nanoseconds duration = last.duration;
    // A failed test is tried again while tries are left; a stopping run starts no new try.
    while (last.verdict.is_failure() && failed_tries.size() < settings.retries && !stop.requested()) {
        failed_tries.push_back({std::move(last.verdict), std::move(last.message), last.exec_time, std::move(last.output),
                                std::move(last.reason)});
        last = run_try(entry, settings);
        duration += last.duration;
    }
    results.push(FinishedTest{id, entry, std::move(last.verdict), last.exec_time, std::move(last.output),
                              std::move(failed_tries), std::move(last.message), duration, std::move(last.reason),
                              std::move(last.attachments)});
}

// Refers to its row in the selected tests, which outlive the run: a long run holds no second
// copy of every entry.
struct PendingTest {
    std::size_t id;
    const TestEntry& entry;
};

// Starts one test; gives its thread, or none when the result is already queued. The body holds
// the run's stop and its queue shared, and a copy of its entry and settings: given up on by a
// stop, its thread detached, it still touches only what it owns.
std::optional<OsThread> start_test(const PendingTest& test, const RunOptions& options, const TestSettings& settings,
                                   const std::shared_ptr<ResultQueue>& results, const std::shared_ptr<RunStop>& stop,
                                   const ExecutionTuning& tuning) {
    if (!options.run_bodies || test.entry.ignore) {
        results->push(FinishedTest{test.id, test.entry, {TestVerdict::Kind::Ignored, {}}, std::nullopt, {}});
        return std::nullopt;
    }
    auto work = [entry = test.entry, id = test.id, settings, results, stop] {
        run_test(entry, id, settings, *results, *stop);
    };
    stop->body_started(test.entry.name);
    IoResult<OsThread> spawned = tuning.threads_refused
                                     ? IoResult<OsThread>{IoError::with_message(ErrorKind::WouldBlock, "refused")}
                                     : OsThread::spawn(std::string(test.entry.name), options.worker_stack, work);
    if (spawned) return std::move(*spawned);
    if (spawned.error().kind() == ErrorKind::WouldBlock) {
        work();
        return std::nullopt;
    }
    stop->body_ended(test.entry.name);
    raise_failure("failed to spawn thread to run test: " + spawned.error().display());
}

// The running tests and the hooks of a captured run, for as long as the run lasts.
class RunScope {
public:
    RunScope(bool capture, RunStop& stop) : stop_(stop) {
        if (capture) redirect_ = std::make_unique<CaptureRedirect>();
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    ~RunScope() {
        bool left_running = false;
        for (auto& [id, thread] : running) {
            if (!thread) continue;
            thread->detach();
            left_running = true;
        }
        // Tests left running by a stopped run may still print through the redirected streams;
        // swapping the stream buffers back under them would race, so the hooks stay, held
        // by the run's stop, which those tests share, until the process ends.
        if (left_running && redirect_) stop_.keep_until_process_end(std::move(redirect_));
    }

    std::map<std::size_t, std::optional<OsThread>> running;

private:
    RunStop& stop_;
    std::unique_ptr<CaptureRedirect> redirect_;
};

// The run's last events after an interruption: the results of tests that ended before the stop
// began, then the tests it stopped and those it never started. `taken` are results the loop took
// off the queue as the stop began, and so never reported. The stopped bodies get as long as the
// stop gives them, so that what they printed is reported with them.
std::vector<RunEvent> interrupted_run(std::span<const PendingTest> tests, std::size_t next, RunScope& scope,
                                      ResultQueue& results, RunStop& stop, std::vector<FinishedTest> taken) {
    (void)stop.wait_for_bodies_until(Clock::now() + std::chrono::seconds(1));
    const std::vector<std::string> stopped_names = stop.stopped();
    std::map<std::size_t, FinishedTest> ended;
    for (FinishedTest& test : taken) ended.emplace(test.id, std::move(test));
    while (std::optional<FinishedTest> result = results.pop_until(Clock::now())) {
        ended.emplace(result->id, std::move(*result));
    }
    // Every test started and not yet reported, in the order of their ids.
    std::map<std::size_t, std::optional<OsThread>*> unreported;
    for (auto& [id, thread] : scope.running) unreported.emplace(id, &thread);
    for (const auto& [id, test] : ended) unreported.emplace(id, nullptr);
    std::vector<RunEvent> events;
    event::Interrupted last;
    for (auto& [id, thread] : unreported) {
        const auto result = ended.find(id);
        if (result == ended.end()) {
            const auto pending = std::find_if(tests.begin(), tests.end(), [wanted = id](const PendingTest& test) { return test.id == wanted; });
            last.stopped.push_back({id, pending->entry, {}, std::nullopt, {}});
            continue;
        }
        if (thread != nullptr && *thread) {
            (*thread)->join();
            thread->reset();
        }
        FinishedTest& test = result->second;
        const bool stopped = std::find(stopped_names.begin(), stopped_names.end(), test.entry.name) != stopped_names.end();
        if (stopped) {
            last.stopped.push_back(std::move(test));
        } else {
            events.emplace_back(event::Finished{std::move(test)});
        }
    }
    // The try the stop cut short says so, whatever the cut made the body see (a killed tool).
    for (FinishedTest& test : last.stopped) {
        test.result = {TestVerdict::Kind::FailedWithNote, std::string{interrupted_note}};
        test.message = std::string{interrupted_note};
        test.reason.clear();
    }
    for (std::size_t i = next; i < tests.size(); ++i) last.not_started.push_back(tests[i].entry);
    events.emplace_back(std::move(last));
    return events;
}

// After a first failure ends the run: the tests still running, whose results no report will
// hear, and those never started, in selection order.
event::NotRun not_run(std::span<const PendingTest> tests, std::size_t next, const RunScope& scope) {
    event::NotRun left{{}, fail_fast_note};
    for (std::size_t i = 0; i < tests.size(); ++i) {
        if (i >= next || scope.running.contains(tests[i].id)) left.tests.push_back(tests[i].entry);
    }
    return left;
}

struct Deadline {
    std::size_t id;
    TestEntry entry;
    Clock::time_point at;
};

bool matches_text(std::string_view payload, std::string_view expected) {
    return payload.find(expected) != std::string_view::npos;
}

}  // namespace

std::size_t worker_count() {
    if (const std::optional<std::string> value = runner_setting("TEST_THREADS", env_var)) {
        const NumberParse parsed = parse_number(*value);
        const auto* count = std::get_if<std::uint64_t>(&parsed);
        if (count == nullptr || *count == 0) {
            raise_failure(setting_refusal("TEST_THREADS", *value, "a positive integer"));
        }
        return static_cast<std::size_t>(std::min<std::uint64_t>(*count, SIZE_MAX));
    }
    return std::max<std::size_t>(processor_count(), 1);
}

TestVerdict judge_outcome(const TestEntry& entry, const BodyOutcome& outcome,
                          const std::optional<TimeLimits>& limits,
                          std::optional<std::chrono::nanoseconds> exec_time) {
    using Kind = TestVerdict::Kind;
    const ShouldPanic& expect = entry.should_panic;
    TestVerdict verdict{Kind::Passed, {}};
    if (expect.mode == ShouldPanic::Mode::No) {
        if (!outcome.completed) return {Kind::Failed, {}};
    } else if (outcome.completed) {
        std::string where;
        if (!entry.source_path.empty()) {
            where = " at " + std::string(entry.source_path) + ":" + std::to_string(entry.start_line) + ":" +
                    std::to_string(entry.start_col);
        }
        return {Kind::FailedWithNote, "test did not panic as expected" + where};
    } else if (expect.mode == ShouldPanic::Mode::YesWithText) {
        if (!outcome.message) {
            return {Kind::FailedWithNote, "expected panic with string value,\n found non-string value: `" +
                                              outcome.payload_type + "`\n     expected substring: " +
                                              runner::quoted(expect.expected)};
        }
        if (!matches_text(*outcome.message, expect.expected)) {
            return {Kind::FailedWithNote, "panic did not contain expected string\n      panic message: " +
                                              runner::quoted(*outcome.message) +
                                              "\n expected substring: " + runner::quoted(expect.expected)};
        }
    }
    if (limits && limits->ensure && exec_time && *exec_time >= limits->bounds_for(entry.kind).critical) {
        verdict.kind = Kind::OverTime;
    }
    return verdict;
}

IoStatus execute_tests(const RunOptions& options, std::span<const TestEntry> registry,
                       const std::function<IoStatus(RunEvent&&)>& on_event) {
    return execute_tests(options, registry, on_event, ExecutionTuning{});
}

namespace {

// The loop of one run: starts tests while lanes are free, reports each as it finishes, and
// announces those that take long; a stop that begins elsewhere (an interruption) ends it with
// what the stop leaves.
class RunLoop {
public:
    RunLoop(const RunOptions& options, std::span<const PendingTest> tests, std::size_t threads,
            const std::function<IoStatus(RunEvent&&)>& on_event, const ExecutionTuning& tuning, RunStop& stop)
        : options_(options),
          tests_(tests),
          threads_(threads),
          on_event_(on_event),
          tuning_(tuning),
          settings_{options.no_capture, options.time_limits, options.retries},
          stop_(stop.shared_from_this()),
          scope_(!options.no_capture, stop),
          // The stop wakes the loop, which then starts nothing more.
          wake_on_stop_([results = results_](StopStage stage) {
              if (stage == StopStage::terminate) results->wake();
          }),
          // One lane runs the tests strictly one after the other, and the main thread waits for
          // each; only with more lanes is a test that takes long worth announcing.
          announce_long_runs_(threads > 1) {}

    IoStatus run() {
        while ((next_ < tests_.size() || !scope_.running.empty()) && !stop_->requested()) {
            if (IoStatus status = start_while_lanes_free(); !status) return status;
            std::optional<FinishedTest> finished;
            if (IoStatus status = wait_for_next(finished); !status) return status;
            if (!finished) break;
            const bool failure = finished->result.is_failure();
            std::optional<FinishedTest> reported = take(std::move(*finished));
            if (!reported) break;
            if (IoStatus status = on_event_(event::Finished{std::move(*reported)}); !status) return status;
            if (options_.fail_fast && failure) return on_event_(not_run(tests_, next_, scope_));
        }
        if (!stop_->requested()) return {};
        for (RunEvent& event : interrupted_run(tests_, next_, scope_, *results_, *stop_, std::move(taken_))) {
            if (IoStatus status = on_event_(std::move(event)); !status) return status;
        }
        return {};
    }

private:
    IoStatus start_while_lanes_free() {
        while (scope_.running.size() < threads_ && next_ < tests_.size()) {
            const PendingTest& test = tests_[next_];
            const Clock::time_point due = Clock::now() + tuning_.running_long_after;
            // A test starts only once its start has reached the report; one that a stop keeps
            // from starting is listed at the end as never started.
            if (stop_->requested()) break;
            if (IoStatus status = on_event_(event::Starting{test.entry}); !status) return status;
            ++next_;
            scope_.running.emplace(test.id, start_test(test, options_, settings_, results_, stop_, tuning_));
            // In start order; every deadline is start plus the same span, so the front falls due first.
            if (announce_long_runs_) deadlines_.push_back({test.id, test.entry, due});
        }
        return {};
    }

    // Waits for the next test to finish, announcing those that pass their deadline meanwhile;
    // none once a stop has begun.
    IoStatus wait_for_next(std::optional<FinishedTest>& finished) {
        while (!finished && !stop_->requested()) {
            std::optional<Clock::time_point> due;
            if (!deadlines_.empty()) due = deadlines_.front().at;
            finished = results_->pop_until(due);
            const Clock::time_point now = Clock::now();
            while (!deadlines_.empty() && deadlines_.front().at <= now) {
                Deadline ended = std::move(deadlines_.front());
                deadlines_.pop_front();
                if (!scope_.running.contains(ended.id)) continue;
                // No further news of running tests once the run is stopping: its end says what
                // the stop left.
                if (stop_->requested()) continue;
                if (IoStatus status = on_event_(event::RunningLong{ended.entry}); !status) return status;
            }
        }
        return {};
    }

    // Ends a finished test's lane and gives its result to report; none once a stop has begun,
    // which keeps the result for the report's end.
    std::optional<FinishedTest> take(FinishedTest finished) {
        // The result is queued as the worker's last act, so its thread has nothing left to do.
        auto slot = scope_.running.extract(finished.id);
        if (!slot.empty() && slot.mapped()) slot.mapped()->join();
        // Finished tests' deadlines go as they reach the front, so the queue stays about as
        // long as the number of tests running rather than the number started.
        while (!deadlines_.empty() && !scope_.running.contains(deadlines_.front().id)) deadlines_.pop_front();
        if (stop_->requested()) {
            taken_.push_back(std::move(finished));
            return std::nullopt;
        }
        return finished;
    }

    const RunOptions& options_;
    std::span<const PendingTest> tests_;
    std::size_t threads_;
    const std::function<IoStatus(RunEvent&&)>& on_event_;
    const ExecutionTuning& tuning_;
    const TestSettings settings_;
    const std::shared_ptr<ResultQueue> results_ = std::make_shared<ResultQueue>();
    const std::shared_ptr<RunStop> stop_;
    RunScope scope_;
    const StopHook wake_on_stop_;
    const bool announce_long_runs_;
    std::deque<Deadline> deadlines_;
    std::size_t next_ = 0;
    // Results taken off the queue as the stop began: the end of the report gives them.
    std::vector<FinishedTest> taken_;
};

}  // namespace

IoStatus execute_tests(const RunOptions& options, std::span<const TestEntry> registry,
                       const std::function<IoStatus(RunEvent&&)>& on_event, const ExecutionTuning& tuning) {
    const std::vector<TestEntry> selected = shard_part(select_tests(options, registry), options.shard);
    std::vector<PendingTest> tests;
    tests.reserve(selected.size());
    for (std::size_t id = 0; id < selected.size(); ++id) tests.push_back({id, selected[id]});

    if (IoStatus status = on_event(event::RemovedCount{registry.size() - selected.size()}); !status) return status;
    const std::optional<std::uint64_t> seed = run_seed(options);
    if (IoStatus status = on_event(event::SelectedCount{selected.size(), seed}); !status) return status;
    const std::size_t threads =
        options.test_threads ? static_cast<std::size_t>(*options.test_threads) : worker_count();
    if (seed) shuffle_order(*seed, tests, [](const PendingTest& test) { return test.entry.name; });
    // The run's stop is `test_main`'s; run outside it (the runner's own tests), the engine makes one
    // of its own for the loop, before the loop's hook registers with it.
    std::optional<RunStopScope> own_stop;
    if (current_run_stop() == nullptr) own_stop.emplace();
    RunLoop loop{options, tests, threads, on_event, tuning, *current_run_stop()};
    return loop.run();
}

}  // namespace runner
