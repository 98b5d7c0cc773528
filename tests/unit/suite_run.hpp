// Running golden_vornik as users do, for the end-to-end tests: its status and both streams,
// with every sandbox home kept under a temporary directory of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "scenario/registry.hpp"
#include "tool/tool_command.hpp"
#include "unit/scratch_dir.hpp"

namespace unit {

// How many tests the suite holds, for the counts in its reports: the end-to-end tests check the
// scenarios they name and take the total from the registry, so a new scenario breaks none of them.
inline const std::string suite_size = std::to_string(golden::test_positions.size());

using Env = std::vector<std::pair<std::string, std::string>>;

// A file's bytes, or nothing where it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How often `piece` stands in `text`, not overlapping.
inline std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
    return count;
}

struct SuiteRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `args` and `env` on top of the inherited environment. VORNIK_BINARY names
// the stand-in where it was built unless `env` says otherwise, so that whatever the user keeps
// at the default location plays no part.
inline SuiteRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                            const Env& env) {
    golden::ToolCommand command{program};
    command.set_env("VORNIK_BINARY", std::string{VORNIK_EXE});
    for (const std::string& arg : args) command.add_arg(arg);
    for (const auto& [name, value] : env) command.set_env(name, value);
    auto outcome = command.run_captured();
    if (!outcome) {
        ADD_FAILURE() << "could not start " << program << ": " << outcome.error().debug();
        return {};
    }
    return {outcome->exit_code(), std::string(outcome->stdout_bytes.view()), std::string(outcome->stderr_bytes.view())};
}

inline SuiteRun run_suite(const std::vector<std::string>& args, const Env& env = {}) {
    return run_program(GOLDEN_VORNIK_EXE, args, env);
}

// The name report files give the suite: its program's, without folder or extension.
inline std::string suite_program_name() { return std::filesystem::path{GOLDEN_VORNIK_EXE}.stem().string(); }

// The failure message of `test` in a report: from its header to the backtrace note, which only
// the first failure of a run carries, or else to the end of its block. Empty when the report
// holds no failure of `test`.
inline std::string failure_text(const std::string& out, const std::string& test) {
    const auto header = out.find("\nthread '" + test + "' (");
    if (header == std::string::npos) return {};
    const auto body = out.find(":\n", header);
    if (body == std::string::npos) return {};
    std::size_t end = std::string::npos;
    for (const char* terminator : {"\nnote: run with `TEST_BACKTRACE=1`", "\n\n---- ", "\n\n\nfailures:"}) {
        end = std::min(end, out.find(terminator, body));
    }
    if (end == std::string::npos) return {};
    return out.substr(body + 2, end - body - 2);
}

// A fixture whose runs put their homes under `tmp_`, which must be empty again afterwards, and
// which writes fake tools (shell scripts) for VORNIK_BINARY.
class SuiteFixture : public testing::Test {
protected:
    SuiteRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                         Env env = {}) {
        env.insert(env.begin(), {{"TMPDIR", tmp_.path().string()}, {"TEST_BACKTRACE", "0"}});
        return unit::run_program(program, args, env);
    }
    SuiteRun run(const std::vector<std::string>& args, Env env = {}) {
        return run_program(GOLDEN_VORNIK_EXE, args, std::move(env));
    }

    std::string fake_tool(const std::string& body) {
        const std::filesystem::path path = scratch_ / ("fake" + std::to_string(++fakes_));
        std::ofstream{path} << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }

    void TearDown() override {
        EXPECT_TRUE(nothing_left(tmp_.path())) << "something was left in the temporary directory";
    }

    ScratchDir tmp_{"golden-e2e-tmp-"};
    ScratchDir scratch_dir_{"golden-e2e-"};
    const std::filesystem::path& scratch_ = scratch_dir_.path();
    int fakes_ = 0;
};

// `text` without its "blessed for the tool: ..." lines, which name a path that each test makes.
inline std::string without_tool_line(std::string text) {
    constexpr std::string_view head = "blessed for the tool: ";
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at)) {
        if (at != 0 && text[at - 1] != '\n') {
            at += head.size();
            continue;
        }
        const std::size_t end = text.find('\n', at);
        text.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    return text;
}

}  // namespace unit
