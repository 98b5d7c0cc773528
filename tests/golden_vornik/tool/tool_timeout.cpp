/*
 * Turns the setting's text into a nanosecond limit and enforces it with a one-shot thread. The
 * Watchdog and its thread share a Watch, whose mutex guards the flags: the thread either sees
 * disarmed and leaves, or sets fired and calls stop_run. Because disarm joins the thread, its
 * answer is final and a stop_run under way has returned by then.
 */
#include "tool/tool_timeout.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "runner/failure_hook.hpp"
#include "tool/suite_variables.hpp"

namespace golden {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view variable = "GOLDEN_TOOL_TIMEOUT";
// Beyond this a limit means nothing, and a deadline computed from it could overflow.
constexpr std::uint64_t most_seconds = 1'000'000'000;

constexpr TimeoutParse refused{std::nullopt, true};

// Empty text does not pass, so "2." is refused.
bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

TimeoutParse parse_tool_timeout(std::string_view text) {
    if (text.empty()) return {};
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    const std::optional<std::uint64_t> whole_seconds = runner::parse_decimal(whole);
    if (!whole_seconds || *whole_seconds > most_seconds) return refused;
    // The decimals are digits, not a number: as many as the user wrote.
    if (point != std::string_view::npos && !all_digits(fraction)) return refused;
    const std::uint64_t seconds = *whole_seconds;
    // Nanoseconds from the first nine decimals; anything finer rounds up, so a tiny positive
    // limit stays a limit.
    std::uint64_t nanos = 0;
    // Missing decimals count as zeros: "2.5" gives 500000000.
    for (std::size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < fraction.size() ? static_cast<std::uint64_t>(fraction[i] - '0') : 0);
    // "0.0000000001" becomes 1 ns, not zero, which would mean no limit. Rounding "0.9999999999" up
    // gives 10^9, which the sum below carries into a full second.
    if (fraction.size() > 9 && fraction.substr(9).find_first_not_of('0') != std::string_view::npos) ++nanos;
    // At most about 10^18, well inside the signed 64-bit range of roughly 9.2 * 10^18.
    const auto limit = std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1'000'000'000 + nanos));
    if (limit == std::chrono::nanoseconds::zero()) return {};
    return {.timeout = ToolTimeout{limit, std::string{text}}};
}

std::optional<ToolTimeout> read_tool_timeout() {
    const std::optional<std::string> value = suite_setting(variable.data(), runner::env_var_os);
    if (!value) return std::nullopt;
    TimeoutParse parsed = parse_tool_timeout(*value);
    if (parsed.refused) {
        runner::raise_failure(
            runner::setting_refusal(variable, *value, "a number of seconds such as 2.5, or 0 for no limit"));
    }
    return std::move(parsed.timeout);
}

runner::IoError timed_out(const ToolTimeout& timeout) {
    return runner::IoError::with_message(runner::ErrorKind::TimedOut, "did not finish within " + timeout.seconds + " s");
}

struct Watchdog::Watch {
    std::mutex mutex;
    std::condition_variable disarmed_signal;
    bool disarmed = false;
    bool fired = false;
};

Watchdog::Watchdog(const ToolTimeout& timeout, std::function<void()> stop_run) : watch_(std::make_shared<Watch>()) {
    // Taken before the thread starts, so a slow start does not lengthen the limit.
    const Clock::time_point deadline = Clock::now() + timeout.limit;
    auto work = [watch = watch_, stop_run = std::move(stop_run), deadline] {
        {
            std::unique_lock hold(watch->mutex);
            // The condition is checked before the first wait and after each wake, so an early
            // disarm is not missed and a spurious wake does not end the watch.
            if (watch->disarmed_signal.wait_until(hold, deadline, [&] { return watch->disarmed; })) return;
            watch->fired = true;
        }
        // Called with the lock released, so disarm can set its flag meanwhile and then wait in
        // join.
        stop_run();
    };
    // A watchdog only waits: a small stack serves.
    constexpr std::size_t stack_size = 128 * 1024;
    runner::IoResult<runner::OsThread> started = runner::OsThread::spawn(runner::thread_name(), stack_size, std::move(work));
    if (!started) runner::raise_failure("failed to spawn thread: " + started.error().debug());
    thread_.emplace(std::move(*started));
}

bool Watchdog::disarm() {
    // Only the first call reports the outcome; a later one, such as the destructor's, finds no
    // thread and gives false.
    if (!thread_) return false;
    {
        const std::lock_guard hold(watch_->mutex);
        watch_->disarmed = true;
    }
    watch_->disarmed_signal.notify_one();
    thread_->join();
    thread_.reset();
    // Needs no lock: the thread that writes it has been joined.
    return watch_->fired;
}

}  // namespace golden
