/*
 * Tests a temporary home directory from creation to removal, on the real file system.
 * sandbox_home() returns either a home or an error value; made_home() unwraps it, raising a
 * failure on error, and the resulting owner removes the whole tree when its scope ends. The tests
 * therefore copy the path out, let an inner block or a raised failure destroy the owner, and then
 * look at the disk. Name generation, settings text and bare directory creation are also tested on
 * their own. Some tests need a working temporary directory before they redirect or break anything.
 */
#include "tool/sandbox_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "scenario/checks.hpp"
#include "scenario/scenario.hpp"
#include "tool/tool_location.hpp"
#include "unit/raised_failure.hpp"
#include "unit/scoped_env.hpp"
#include "unit/support/links.hpp"

namespace golden {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Looks at the entry itself without following links, so a dangling link still counts as present. A
// missing path, or one whose status cannot be read, gives false instead of throwing.
bool on_disk(const stdfs::path& path) {
    std::error_code ignored;
    return stdfs::exists(stdfs::symlink_status(path, ignored));
}

// Relative paths with forward slashes let one expected list serve every platform. The iterator
// does not descend into directory links, and it throws if `dir` is missing.
std::vector<std::string> listing(const stdfs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::recursive_directory_iterator(dir)) {
        names.push_back(entry.path().lexically_relative(dir).generic_string());
    }
    // Directory iteration order is unspecified, so comparisons need a fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SandboxHome, FreshHomeHoldsOnlyTheSettingsFile) {
    const SandboxHome home = made_home(sandbox_home());
    ASSERT_TRUE(home.path().is_absolute());
    // Joined onto the directory the system reports (on Windows, with its trailing backslash).
    EXPECT_EQ(home.path(), stdfs::path{*runner::files::temp_dir()} / home.path().filename());
    EXPECT_EQ(listing(home.path()), (std::vector<std::string>{".claude", ".claude/settings.json"}));

    // The expected text below inserts this path unescaped, so the comparison holds only while the
    // path contains nothing JSON must escape.
    const std::string tool = slash_path(default_tool_path());
    const auto settings = runner::files::read_file(home.path() / ".claude" / "settings.json");
    ASSERT_TRUE(settings.ok());
    EXPECT_EQ(settings.value(), "{\"env\":{\"VORNIK\":\"" + tool + "\",\"LIVE\":\"" + tool + " live\"},\"hooks\":{}}");
}

TEST(SandboxHome, SettingsTextEscapesOnlyWhatJsonNeeds) {
    EXPECT_EQ(settings_text("C:/work/target/debug/vornik.exe"),
              R"({"env":{"VORNIK":"C:/work/target/debug/vornik.exe","LIVE":"C:/work/target/debug/vornik.exe live"},"hooks":{}})");
    // Quote, backslash, newline and the control byte 0x01 are escaped, while the slash and the two
    // UTF-8 bytes of an accented letter pass through. Those bytes sit in ordinary literals because
    // raw strings do not interpret \x.
    EXPECT_EQ(settings_text("/a \"b\"\\c\n\x01/\xC3\xA9"),
              R"({"env":{"VORNIK":"/a \"b\"\\c\n\u0001/)" "\xC3\xA9" R"(","LIVE":"/a \"b\"\\c\n\u0001/)" "\xC3\xA9"
              R"( live"},"hooks":{}})");
}

// Four fixed characters plus six from 62 give about 57 billion names, so a repeat among 200 evenly
// drawn ones is very unlikely.
TEST(SandboxHome, NamesAreTenCharactersFromTheAlphabet) {
    std::set<std::string> names;
    for (int i = 0; i < 200; ++i) {
        const std::string name = temp_name();
        ASSERT_EQ(name.size(), 10U);
        EXPECT_EQ(name.substr(0, 4), ".tmp");
        // The search starts at index 4 because the leading dot is not in the alphabet.
        EXPECT_EQ(name.find_first_not_of(alphabet, 4), std::string::npos) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 200U);
}

TEST(SandboxHome, ThreadsStartedTogetherDrawDifferentNames) {
    constexpr int threads = 8;
    // Sized before any thread starts: each worker appends to its own element, so no lock is needed
    // and the outer vector does not reallocate.
    std::vector<std::vector<std::string>> drawn(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // `t` is captured by value because the loop goes on changing it while the workers run.
        workers.emplace_back([&drawn, t] {
            for (int i = 0; i < 32; ++i) drawn[t].push_back(temp_name());
        });
    }
    for (std::thread& worker : workers) worker.join();
    std::set<std::string> all;
    for (const auto& names : drawn) all.insert(names.begin(), names.end());
    // The set drops duplicates, so 8 * 32 = 256 entries means no name was drawn twice, within a
    // thread or between threads.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(threads * 32));
}

TEST(SandboxHome, TwoHomesDifferAndBothAreRemovedWhenDropped) {
    stdfs::path first_path;
    stdfs::path second_path;
    {
        const SandboxHome first = made_home(sandbox_home());
        const SandboxHome second = made_home(sandbox_home());
        first_path = first.path();
        second_path = second.path();
        EXPECT_NE(first_path, second_path);
        EXPECT_TRUE(on_disk(first_path));
        EXPECT_TRUE(on_disk(second_path));
    }
    EXPECT_FALSE(on_disk(first_path));
    EXPECT_FALSE(on_disk(second_path));
}

TEST(SandboxHome, MovedOwnerRemovesOnceAndOnlyAtTheEnd) {
    stdfs::path path;
    {
        SandboxHome outer = [] {
            SandboxHome inner = made_home(sandbox_home());
            return inner;
        }();
        path = outer.path();
        SandboxHome target = std::move(outer);
        // Reading the moved-from owner is deliberate: its empty path shows it has given up the
        // directory. Both owners are destroyed at the closing brace, `target` first.
        EXPECT_TRUE(outer.path().empty());
        EXPECT_TRUE(on_disk(path));
    }
    EXPECT_FALSE(on_disk(path));
}

TEST(SandboxHome, RemovedAfterAFailedCheckWithEverythingInIt) {
    stdfs::path path;
    const auto failure = testing::raised_by([&] {
        const SandboxHome home = made_home(sandbox_home());
        path = home.path();
        stdfs::create_directories(home.path() / ".nqr/drelby/a/inbox");
        // A failing ASSERT here leaves just the lambda; no failure is then raised, and the
        // has_value() check below ends the test.
        ASSERT_TRUE(runner::files::write_file(home.path() / ".nqr/drelby/a/inbox/0.msg", "hello").ok());
        ASSERT_TRUE(runner::files::write_file(home.path() / ".nqr/drelby/a/ready", "").ok());
        check(false, "false");
    });
    ASSERT_TRUE(failure.has_value());
    // Without this, a path that was never assigned would make the next check pass for nothing.
    EXPECT_FALSE(path.empty());
    EXPECT_FALSE(on_disk(path));
}

TEST(SandboxHome, AHomeThatCannotBeMadeIsAnErrorValueThatTheScenarioRaisesAsTheUnwrapFailure) {
    // Must come before the environment changes, since it needs the real temporary directory.
    const SandboxHome scratch = made_home(sandbox_home());
    const stdfs::path missing = scratch.path() / "missing";
    // Whichever of these the platform asks for its temporary directory.
    const unit::ScopedEnv tmpdir{"TMPDIR", runner::path_utf8(missing)};
    const unit::ScopedEnv tmp{"TMP", runner::path_utf8(missing)};
    const unit::ScopedEnv temp{"TEMP", runner::path_utf8(missing)};
    HomeResult made = sandbox_home();
    const HomeError* error = std::get_if<HomeError>(&made);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->error.kind(), runner::ErrorKind::NotFound);
    EXPECT_TRUE(std::string_view{error->step.file_name()}.ends_with("sandbox_home.cpp")) << error->step.file_name();
    // Text and location are copied now because `error` points into `made`, which is moved from
    // below.
    const std::string debug = error->error.debug();
    const runner::SourceLocation step = error->step;
    const auto failure = testing::raised_by([&] { (void)made_home(std::move(made)); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(), "called `Result::unwrap()` on an `Err` value: " + debug);
    EXPECT_STREQ(failure->where().file_name(), step.file_name());
    EXPECT_EQ(failure->where().line(), step.line());
    // The failed attempt left nothing behind, not even the missing parent.
    EXPECT_EQ(listing(scratch.path()), (std::vector<std::string>{".claude", ".claude/settings.json"}));
}

TEST(SandboxHome, ATreeDeeperThanTheOldPathLimitIsRemoved) {
    stdfs::path path;
    {
        const SandboxHome home = made_home(sandbox_home());
        path = home.path();
        // 30 levels of 20 characters: past Windows' 260-character limit wherever the home is.
        stdfs::path deep = home.path();
        for (int level = 0; level < 30; ++level) {
            // Starting at 100 keeps the suffix at three digits: 17 + 3 = 20 characters, or 630
            // over 30 levels with separators.
            deep /= "nested-directory-" + std::to_string(100 + level);
            ASSERT_TRUE(runner::files::create_directory(deep).ok()) << "level " << level;
        }
        ASSERT_TRUE(runner::files::write_file(deep / "state", "x").ok());
    }
    EXPECT_FALSE(on_disk(path));
}

TEST(SandboxHome, LinksInsideAreRemovedWithoutTouchingTheirTargets) {
    // Owns a bare directory, so it has no settings file and the final listing is just "keep".
    const SandboxHome outside{*create_unique_dir(*runner::files::temp_dir())};
    ASSERT_TRUE(runner::files::write_file(outside.path() / "keep", "data").ok());
    stdfs::path path;
    {
        const SandboxHome home = made_home(sandbox_home());
        path = home.path();
        if (const std::error_code error = unit::make_symlink(outside.path(), home.path() / "dir_link", true)) {
            GTEST_SKIP() << "cannot create links here: " << error.message();
        }
        const std::error_code error = unit::make_symlink(outside.path() / "keep", home.path() / ".claude" / "file_link", false);
        ASSERT_FALSE(error) << error.message();
    }
    EXPECT_FALSE(on_disk(path));
    // Had removal followed dir_link, "keep" would be gone; the contents are compared as well to
    // show that file_link's target was not altered.
    EXPECT_EQ(listing(outside.path()), (std::vector<std::string>{"keep"}));
    EXPECT_EQ(*runner::files::read_file(outside.path() / "keep"), "data");
}

TEST(SandboxHome, CreationInAMissingParentFailsOnceWithTheAttemptedPath) {
    const SandboxHome scratch{*create_unique_dir(*runner::files::temp_dir())};
    const stdfs::path parent = scratch.path() / "missing";
    const auto made = create_unique_dir(parent);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().kind(), runner::ErrorKind::NotFound);
    const std::string debug = made.error().debug();
    // Quoting adds a closing quote, which is dropped so that `attempted` ends in .tmp and matches
    // as a prefix of the full name.
    std::string attempted = runner::quoted(runner::path_utf8(parent / ".tmp"));
    attempted.pop_back();  // the generated name follows
    const std::string head = "Custom { kind: NotFound, error: PathError { path: " + attempted;
    EXPECT_EQ(debug.substr(0, head.size()), head) << debug;
    // The error number and message differ between systems, so only the text around them is
    // compared.
    EXPECT_NE(debug.find("\", err: Os { code: "), std::string::npos) << debug;
    EXPECT_NE(debug.find(", kind: NotFound, message: \""), std::string::npos) << debug;
    EXPECT_TRUE(debug.ends_with("\" } } }")) << debug;
    EXPECT_NE(made.error().display().find(" (os error "), std::string::npos) << made.error().display();
    EXPECT_NE(made.error().display().find(") at path " + attempted), std::string::npos) << made.error().display();
}

}  // namespace
}  // namespace golden
