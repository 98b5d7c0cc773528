#include "runner/interruption.hpp"

#include <chrono>
#include <utility>

#include "runner/console/terminal.hpp"
#include "runner/run_stop.hpp"

namespace runner {

std::string interruption_line(const std::vector<std::string>& stopped) {
    if (stopped.empty()) return "interrupted: no test was running\n";
    std::string line = "interrupted: stopped ";
    for (std::size_t i = 0; i < stopped.size(); ++i) {
        if (i > 0) line += ", ";
        line += stopped[i];
    }
    line += '\n';
    return line;
}

void handle_interruptions(std::function<void()> after_run) {
    // The handler reaches the run, and this step, through the run's one process-wide view.
    if (RunStop* const run = current_run_stop()) run->set_last_step(std::move(after_run));
    watch_interruptions();
}

void stop_after_interruption() {
    const std::vector<std::string> stopped = stop_running_tests();
    // The report closes with what the stop left to say; one that cannot write (its reader is
    // gone, say) does not hold the end up for long, report files being renamed into place a
    // little longer.
    const auto now = std::chrono::steady_clock::now();
    wait_for_report_until(now + std::chrono::seconds(1), now + std::chrono::seconds(10));
    if (const RunStop* const run = current_run_stop(); run != nullptr && run->last_step()) run->last_step()();
    (void)write_stderr(interruption_line(stopped));
}

}  // namespace runner
