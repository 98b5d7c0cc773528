// Optional cross-checks of report output with real parsers found on the machine; a test
// skips the check when the tool is missing.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "unit/scratch_dir.hpp"

namespace report_test {

inline bool tool_available(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Writes each text to a file of its own and runs `command` once with all their paths appended;
// true when it exits with 0. The files live in a fresh directory, so test programs running at
// the same time never read each other's.
inline bool accepted_by(const std::string& command, const std::vector<std::string>& texts) {
    const unit::ScratchDir dir("report-check-");
    std::string line = command;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto path = dir / std::to_string(i);
        std::ofstream(path, std::ios::binary) << texts[i];
        line += " '" + path.string() + "'";
    }
    return std::system(line.c_str()) == 0;
}

}  // namespace report_test
