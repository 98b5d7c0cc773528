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

void handle_interruptions(RunStop& run, std::function<void()> after_run) {
    // Never freed: see the header.
    const auto* const interrupted = new Interruptible{run.shared_from_this(), std::move(after_run)};
    watch_interruptions(*interrupted);
}

void stop_after_interruption(const Interruptible& interrupted) {
    const std::vector<std::string> stopped = interrupted.run->stop();
    // The report closes with what the stop left to say; one that cannot write (its reader is
    // gone, say) does not hold the end up for long, report files being renamed into place a
    // little longer.
    const auto now = std::chrono::steady_clock::now();
    interrupted.run->wait_for_report_until(now + std::chrono::seconds(1), now + std::chrono::seconds(10));
    if (interrupted.after_run) interrupted.after_run();
    (void)write_stderr(interruption_line(stopped));
}

}  // namespace runner
