#include "runner/failure_hook.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "platform/os_thread.hpp"
#include "runner/capture.hpp"
#include "runner/capture_redirect.hpp"
#include "unit/scoped_env.hpp"

namespace runner {
namespace {

// Runs `work` with a fresh capture buffer on this thread and gives what it captured.
template <class Work>
std::string captured(Work work) {
    const auto buffer = std::make_shared<CaptureBuffer>();
    set_thread_capture(buffer);
    work();
    set_thread_capture(nullptr);
    return buffer->take();
}

// The platform's separator in a shown path, as the hook writes it.
std::string native(std::string path) {
    std::replace(path.begin(), path.end(), '/', static_cast<char>(std::filesystem::path::preferred_separator));
    return path;
}

TEST(FailureHook, HeaderNamesTheThreadItsIdAndThePlaceBeforeTheMessage) {
    set_thread_name("hook_test");
    const std::string output = captured([] { run_failure_hook("it broke\nbadly", "dir/f.cpp", 12, 5); });
    set_thread_name("main");
    const std::string expected = "\nthread 'hook_test' (" + std::to_string(current_thread_id()) + ") panicked at " +
                                 native("dir/f.cpp") + ":12:5:\nit broke\nbadly\n";
    EXPECT_EQ(output.substr(0, expected.size()), expected);
}

// raise_failure writes what the hook writes for the failure's place, and the failure it throws
// carries the message and the place.
TEST(FailureHook, RaisedFailureWritesTheHookTextOfItsPlaceAndCarriesBoth) {
    const SourceLocation where = SourceLocation::current();
    std::optional<RaisedFailure> caught;
    const std::string raised = captured([&] {
        try {
            raise_failure("it broke", where);
        } catch (const RaisedFailure& failure) {
            caught = failure;
        }
    });
    const std::string hooked =
        captured([&] { run_failure_hook("it broke", where.file_name(), where.line(), where.column()); });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->message(), "it broke");
    EXPECT_EQ(caught->where().line(), where.line());
    EXPECT_EQ(caught->where().column(), where.column());
    // Only the first failure of the process carries the backtrace note, which may be this one.
    EXPECT_TRUE(raised.starts_with(hooked)) << raised << "\n" << hooked;
    EXPECT_NE(hooked.find("it broke\n"), std::string::npos);
}

TEST(FailureHook, LongMessagesAreWrittenWhole) {
    const std::string long_message(2000, 'x');
    const std::string output = captured([&] { run_failure_hook(long_message, "dir/f.cpp", 1, 2); });
    // The platform's separator here too, as in a header that fits the fixed buffer.
    const std::string file =
        std::string{"dir"} + static_cast<char>(std::filesystem::path::preferred_separator) + "f.cpp";
    EXPECT_NE(output.find("panicked at " + file + ":1:2:\n" + long_message + "\n"), std::string::npos);
}

TEST(Capture, PrintFunctionsAndInheritingThreadsShareTheBuffer) {
    const std::string output = captured([] {
        print_out("one ");
        print_err("two ");
        start_inheriting_thread([](const char* text) { print_out(text); }, "three").join();
    });
    EXPECT_EQ(output, "one two three");
}

// The buffer knows where the failure it holds begins: the hook's text and what follows are the
// failure's part. A buffer swapped in afterwards holds no failure, nor does one already taken.
TEST(Capture, BufferKnowsWhereItsLatestFailureBegins) {
    const auto first = std::make_shared<CaptureBuffer>();
    set_thread_capture(first);
    print_out("before ");
    run_failure_hook("it broke", "dir/f.cpp", 3, 4);
    print_out("after");
    const auto second = std::make_shared<CaptureBuffer>();
    set_thread_capture(second);
    print_out("in the next buffer");
    set_thread_capture(nullptr);

    const CaptureBuffer::Parts parts = first->take_parts();
    EXPECT_EQ(parts.output, "before ");
    EXPECT_TRUE(parts.failure.starts_with("\nthread '")) << parts.failure;
    EXPECT_NE(parts.failure.find(":3:4:\nit broke\n"), std::string::npos) << parts.failure;
    EXPECT_TRUE(parts.failure.ends_with("after")) << parts.failure;
    const CaptureBuffer::Parts swapped = second->take_parts();
    EXPECT_EQ(swapped.output, "in the next buffer");
    EXPECT_EQ(swapped.failure, "");

    first->append_failure("failure text");
    EXPECT_EQ(first->take(), "failure text");
    first->append("later");
    const CaptureBuffer::Parts taken = first->take_parts();
    EXPECT_EQ(taken.output, "later");
    EXPECT_EQ(taken.failure, "");
}

TEST(Capture, RedirectRoutesStandardStreamsByThread) {
    std::streambuf* const original = std::cout.rdbuf();
    std::string output;
    {
        const CaptureRedirect redirect;
        output = captured([] {
            std::cout << "out " << 42 << std::endl;
            std::cerr << "err\n";
            std::clog << "log";
            start_inheriting_thread([] { std::cout << " from a helper"; }).join();
            // A thread that inherits nothing writes past the capture.
            std::thread([] { EXPECT_EQ(thread_capture(), nullptr); }).join();
        });
    }
    EXPECT_EQ(output, "out 42\nerr\nlog from a helper");
    EXPECT_EQ(std::cout.rdbuf(), original);
}

// The note about backtraces comes with the first failure of a process only, whichever thread
// fails next; each case runs in a fresh process so that earlier failures cannot have used it up.
class BacktraceNote : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void two_failures_then_exit() {
    const std::string first = captured([] { run_failure_hook("first", "a.cpp", 1, 1); });
    // The second failure comes from another thread, as the failures of two tests do.
    std::string second;
    std::thread([&] { second = captured([] { run_failure_hook("second", "a.cpp", 2, 1); }); }).join();
    const std::string note = "note: run with `TEST_BACKTRACE=1` environment variable to display a backtrace\n";
    const bool first_ends_with_note =
        first.size() > note.size() && first.compare(first.size() - note.size(), note.size(), note) == 0;
    std::cerr << "first:" << first_ends_with_note << " second:" << (second.find("TEST_BACKTRACE=1") != std::string::npos)
              << " unavailable:" << (first.find("not available") != std::string::npos) << "\n";
    std::exit(0);
}

TEST_F(BacktraceNote, ComesWithTheFirstFailureOnlyAndGivesWayToRequestedBacktraces) {
    struct Case {
        std::optional<std::string> setting;
        std::string seen;
    };
    const Case cases[] = {
        {std::nullopt, "first:1 second:0 unavailable:0"},
        {"0", "first:1 second:0 unavailable:0"},
        {"full", "first:0 second:0 unavailable:1"},
    };
    for (const Case& c : cases) {
        const unit::ScopedEnv setting("TEST_BACKTRACE", c.setting);
        EXPECT_EXIT(two_failures_then_exit(), ::testing::ExitedWithCode(0), c.seen) << c.setting.value_or("<unset>");
    }
}

}  // namespace
}  // namespace runner
