// Test helpers around the machine's terminfo tools: `tic` compiles descriptions the database
// lacks, and `tput` and `infocmp` are independent readers to check ours against.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "unit/scratch_dir.hpp"

namespace terminfo_tools {

namespace fs = std::filesystem;

using TempDir = unit::ScratchDir;

inline std::string shell_quote(std::string_view text) {
    std::string quoted = "'";
    for (const char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

// Everything the shell command wrote to standard output, or none when it exited unsuccessfully.
inline std::optional<std::string> run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    if (::pclose(pipe) != 0) return std::nullopt;
    return output;
}

inline bool have(std::string_view program) {
    return run("command -v " + shell_quote(program) + " >/dev/null 2>&1").has_value();
}

inline std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Compiles terminfo source into `dir` (as DIR/C/NAME); `extended` keeps user-defined capabilities.
inline bool compile(const fs::path& dir, std::string_view source, bool extended = false) {
    const fs::path file = dir / "source.ti";
    write_file(file, source);
    return run(std::string("tic ") + (extended ? "-x " : "") + "-o " + shell_quote(dir.string()) + " " +
               shell_quote(file.string()) + " 2>/dev/null")
        .has_value();
}

// The compiled descriptions in the machine's database directories, as (directory, name).
inline std::vector<std::pair<fs::path, std::string>> database_entries() {
    std::vector<std::pair<fs::path, std::string>> entries;
    for (const char* root : {"/lib/terminfo", "/usr/share/terminfo", "/etc/terminfo"}) {
        std::error_code error;
        for (const auto& subdir : fs::directory_iterator(root, error)) {
            if (!subdir.is_directory()) continue;
            for (const auto& file : fs::directory_iterator(subdir.path(), error)) {
                if (file.is_regular_file()) entries.emplace_back(root, file.path().filename().string());
            }
        }
    }
    return entries;
}

}  // namespace terminfo_tools
