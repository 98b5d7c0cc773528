// run_captured on the stream writer: the suite's own way of running a child and keeping its
// output, with the output limit at the size written. Exits 0 only when every byte arrived.
#include <cstdlib>
#include <cstdio>
#include <string>

#include "process/process_group.hpp"
#include "tool/tool_command.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: capture_run WRITER MIB\n", stderr);
        return 2;
    }
    // The one part of the suite's scope that a tool run reaches.
    const golden::SuitePart<golden::RunProcesses> processes{golden::make_run_processes()};
    const auto expected = static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10)) << 20;
    // The bound at the size written, so every byte is kept.
    golden::RunLimits limits;
    limits.output_bound = expected;
    auto outcome = golden::program_command(argv[1], limits).add_arg(argv[2]).run_captured();
    if (!outcome) return 1;
    const bool complete = outcome->stdout_bytes.size() == expected && outcome->stderr_bytes.size() == expected;
    return complete && outcome->exit_code() == 0 ? 0 : 1;
}
