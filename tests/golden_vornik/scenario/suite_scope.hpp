// What the suite owns for the length of its run, made first thing in its `main` and kept until it
// returns: each layer's part (process/suite_part.hpp), the lower ones made first and gone last.
#pragma once

#include <atomic>
#include <cstddef>

#include "process/process_group.hpp"
#include "process/suite_part.hpp"
#include "tool/leftover_runs.hpp"
#include "tool/sandbox_home.hpp"

namespace golden {

// How many golden files and case files the run wrote; outside the suite's scope none is counted.
struct BlessedFiles {
    std::atomic<std::size_t> golden{0};
    std::atomic<std::size_t> cases{0};
};

class SuiteScope {
public:
    SuiteScope() = default;
    SuiteScope(const SuiteScope&) = delete;
    SuiteScope& operator=(const SuiteScope&) = delete;

private:
    SuitePart<RunProcesses> processes_{make_run_processes()};
    SuitePart<RunRecords> records_{make_run_records()};
    SuitePart<LiveHomes> homes_{make_live_homes()};
    SuitePart<BlessedFiles> blessed_{std::make_shared<BlessedFiles>()};
};

}  // namespace golden
