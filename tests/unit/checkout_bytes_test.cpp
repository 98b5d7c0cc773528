// The files that tests compare byte for byte (the golden files, the whole outputs under
// tests/unit/golden) are checked out exactly as stored, even by a Git that converts line ends
// (core.autocrlf=true, the default of many Windows installs). Asks this checkout's own Git;
// skipped where there is no Git or no checkout.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tool/tool_command.hpp"

namespace {

namespace fs = std::filesystem;

const char* const byte_compared_dirs[] = {"tests/golden", "tests/unit/golden"};

struct GitRun {
    int status = -1;
    std::string out;
};

// git with `args` in the project's checkout; none when git cannot be started.
std::optional<GitRun> git(const std::vector<std::string>& args) {
    golden::ToolCommand command{"git"};
    command.add_arg("-C").add_arg(SOURCE_ROOT);
    for (const std::string& arg : args) command.add_arg(arg);
    auto outcome = command.run_captured();
    if (!outcome) return std::nullopt;
    return GitRun{outcome->exit_code(), std::string(outcome->stdout_bytes.view())};
}

// The NUL-separated names of `text`.
std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream in{text};
    for (std::string name; std::getline(in, name, '\0');) names.push_back(name);
    return names;
}

class CheckoutBytes : public testing::Test {
protected:
    void SetUp() override {
        const auto inside = git({"rev-parse", "--is-inside-work-tree"});
        if (!inside || inside->status != 0 || inside->out != "true\n") GTEST_SKIP() << "not in a Git checkout";
    }

    // The blob of `path` in the index, as stored, and as a checkout with core.autocrlf=true
    // would write it.
    static std::string stored(const std::string& path) { return git({"cat-file", "blob", ":" + path}).value().out; }
    static std::string checked_out_with_autocrlf(const std::string& path) {
        return git({"-c", "core.autocrlf=true", "cat-file", "--filters", ":" + path}).value().out;
    }
};

TEST_F(CheckoutBytes, EveryByteComparedFileIsExemptFromLineEndConversion) {
    // Every file on disk, tracked or not yet: a new golden file is covered before its commit.
    std::vector<std::string> files;
    for (const char* dir : byte_compared_dirs) {
        for (const auto& entry : fs::recursive_directory_iterator{fs::path{SOURCE_ROOT} / dir}) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path().lexically_relative(SOURCE_ROOT).generic_string());
            }
        }
    }
    ASSERT_FALSE(files.empty());
    std::vector<std::string> args{"check-attr", "-z", "text", "eol", "working-tree-encoding", "--"};
    args.insert(args.end(), files.begin(), files.end());
    const auto attributes = git(args);
    ASSERT_TRUE(attributes && attributes->status == 0);

    // -z: path, attribute and value, each ended by NUL.
    std::map<std::string, std::map<std::string, std::string>> found;
    const std::vector<std::string> fields = split_nul(attributes->out);
    ASSERT_EQ(fields.size(), files.size() * 3 * 3);
    for (std::size_t i = 0; i + 2 < fields.size(); i += 3) found[fields[i]][fields[i + 1]] = fields[i + 2];
    const std::map<std::string, std::string> exempt{
        {"text", "unset"}, {"eol", "unspecified"}, {"working-tree-encoding", "unspecified"}};
    for (const std::string& file : files) EXPECT_EQ(found[file], exempt) << file;
}

TEST_F(CheckoutBytes, ACheckoutWithAutocrlfKeepsTheirBytes) {
    // This Git does convert an ordinary text file, so a golden file left unconverted is the
    // attributes' doing.
    const std::string readme = checked_out_with_autocrlf("README.md");
    ASSERT_NE(readme.find("\r\n"), std::string::npos);
    ASSERT_NE(readme, stored("README.md"));

    std::vector<std::string> args{"ls-files", "-z", "--"};
    args.insert(args.end(), std::begin(byte_compared_dirs), std::end(byte_compared_dirs));
    const auto listed = git(args);
    ASSERT_TRUE(listed && listed->status == 0);
    const std::vector<std::string> tracked = split_nul(listed->out);
    ASSERT_TRUE(std::find(tracked.begin(), tracked.end(), "tests/golden/vornik/list_empty.stdout") != tracked.end())
        << listed->out;
    for (const std::string& file : tracked) EXPECT_EQ(checked_out_with_autocrlf(file), stored(file)) << file;
}

}  // namespace
