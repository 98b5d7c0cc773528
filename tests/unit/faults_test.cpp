// Faults below the suite's entry: golden files that are not there or not files, and a worker
// thread that ends by an exception after it has handed over its result.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "environment.hpp"
#include "golden_files.hpp"
#include "junit_report.hpp"
#include "os_thread.hpp"
#include "raised_failure.hpp"
#include "scratch_dir.hpp"

namespace {

using golden::testing::message_of;

TEST(GoldenFileFaults, AMissingDirectoryOrADirectoryInPlaceOfTheFileIsAReadFailure) {
    const unit::ScratchDir scratch;
    const std::filesystem::path missing = scratch / "no-golden-dir" / "setup.exitcode";
    const std::filesystem::path directory = scratch / "list_empty.stdout";
    std::filesystem::create_directory(directory);
    // The system's own words and numbers differ by platform; the form does not.
    const std::regex os_error{R"(: [^\n]+ \(os error [0-9]+\))"};
    for (const std::filesystem::path& file : {missing, directory}) {
        const std::string head = "Failed to read " + runner::path_utf8(file);
        for (const std::string& message : {message_of([&] { (void)golden::read_golden_exit_code(file); }),
                                           message_of([&] { (void)golden::read_golden_stdout(file); })}) {
            ASSERT_TRUE(message.starts_with(head)) << message;
            EXPECT_TRUE(std::regex_match(message.substr(head.size()), os_error)) << message;
        }
    }
}

// The engine queues a test's result as the last thing its worker does and catches everything
// the body raises, so nothing can end a worker by an exception after its result is queued; the
// "panicked after reporting success" verdict rests on the join seeing such an exception, which
// is what this shows.
TEST(WorkerThreadFaults, JoinTellsAnExceptionAfterTheWorkReportedFromAPlainEnd) {
    std::atomic<bool> reported{false};
    auto throwing = runner::OsThread::spawn("reports-then-throws", 1 << 20, [&] {
        reported = true;
        throw std::runtime_error("after the result");
    });
    ASSERT_TRUE(throwing.ok());
    EXPECT_TRUE(throwing->join());
    EXPECT_TRUE(reported);

    auto plain = runner::OsThread::spawn("reports-and-ends", 1 << 20, [&] { reported = false; });
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain->join());
    EXPECT_FALSE(reported);

    auto odd = runner::OsThread::spawn("throws-a-number", 1 << 20, [] { throw 42; });
    ASSERT_TRUE(odd.ok());
    EXPECT_TRUE(odd->join());
}

// Output that holds a section opener right before a line break keeps every character: removing
// empty sections after the fact once swallowed the opener and merged the next line into it.
TEST(JunitOutputFaults, SectionOpenersInTheOutputStayText) {
    EXPECT_EQ(runner::cdata_text("<![CDATA[\nb"), "<![CDATA[<![CDATA[]]>&#xA;<![CDATA[b]]>");
    EXPECT_EQ(runner::cdata_text("x<![CDATA[\n\n"), "<![CDATA[x<![CDATA[]]>&#xA;&#xA;<![CDATA[]]>");
    EXPECT_EQ(runner::cdata_text("\n\n"), "<![CDATA[]]>&#xA;&#xA;<![CDATA[]]>");
}

}  // namespace
