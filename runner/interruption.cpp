#include "interruption.hpp"

#include "run_stop.hpp"
#include "terminal.hpp"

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

void stop_after_interruption() { (void)write_stderr(interruption_line(stop_running_tests())); }

}  // namespace runner
