// Optional cross-checks of report output with real parsers found on the machine; a test
// skips the check when the tool is missing.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace report_test {

inline bool tool_available(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Writes each text to a scratch file and runs `command` once with all their paths appended;
// true when it exits with 0.
inline bool accepted_by(const std::string& command, const std::vector<std::string>& texts) {
    std::vector<std::filesystem::path> paths;
    std::string line = command;
    for (const auto& text : texts) {
        paths.push_back(std::filesystem::temp_directory_path() /
                        ("report_check_" + std::to_string(paths.size()) + "_" + std::to_string(std::rand())));
        std::ofstream(paths.back(), std::ios::binary) << text;
        line += " '" + paths.back().string() + "'";
    }
    const bool accepted = std::system(line.c_str()) == 0;
    for (const auto& path : paths) std::filesystem::remove(path);
    return accepted;
}

}  // namespace report_test
