// The record a suite run keeps of its homes and process groups, and the taking back of what a
// gone run left: a record is held by its run, read back exactly, and taken only once its run
// let it go; a home is removed only when it is a home of that run's, directly in the directory.
#include "tool/leftover_runs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "tool/run_record.hpp"
#include "tool/sandbox_home.hpp"
#include "unit/scoped_env.hpp"
#include "unit/scratch_dir.hpp"

namespace golden {
namespace {

namespace stdfs = std::filesystem;

std::vector<std::string> names_in(const stdfs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator{dir}) names.push_back(runner::path_utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// The temporary directory of the process, for the life of a test, on every platform.
class ScopedTempDir {
public:
    explicit ScopedTempDir(const stdfs::path& dir)
        : tmpdir_("TMPDIR", runner::path_utf8(dir)), tmp_("TMP", runner::path_utf8(dir)),
          temp_("TEMP", runner::path_utf8(dir)) {}

private:
    unit::ScopedEnv tmpdir_;
    unit::ScopedEnv tmp_;
    unit::ScopedEnv temp_;
};

TEST(LeftoverRuns, ARecordReadsBackWhatWasNotedAndPassesOverWhatIsCutOrForeign) {
    const stdfs::path dir = runner::utf8_path("/tmp");
    const stdfs::path odd = dir / runner::utf8_path(".tmpOdd123");
    const stdfs::path plain = dir / runner::utf8_path(".tmpPlain1");
    const stdfs::path gone = dir / runner::utf8_path(".tmpGone12");
    const std::string text = record_header(4242) + home_line(odd) + home_line(plain) + home_line(gone) +
                             group_line({101, 5000}) + group_line({202, 6000}) + home_removed_line(gone) +
                             group_ended_line(101) +
                             // Not a home's name, a HOME that is not the home, a line of another kind:
                             // none of them counts.
                             "home ../outside 2f6f757473696465\n" + "home .tmpOther " + "2f746d70\n" +
                             "remove /\n" + "group -1 5\n" +
                             // A line a kill cut short.
                             "home .tmpCut123 2f74";
    const std::optional<RecordedRun> run = parse_record(text);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->pid, 4242);
    ASSERT_EQ(run->homes.size(), 2u);
    EXPECT_EQ(run->homes[0].first, ".tmpOdd123");
    EXPECT_EQ(run->homes[0].second, odd.native());
    EXPECT_EQ(run->homes[1].first, ".tmpPlain1");
    EXPECT_EQ(run->homes[1].second, plain.native());
    ASSERT_EQ(run->groups.size(), 1u);
    EXPECT_EQ(run->groups[0].id, 202);
    EXPECT_EQ(run->groups[0].start, 6000u);

    EXPECT_EQ(run->boot, golden::boot_id().value_or(""));
    EXPECT_EQ(parse_record(record_header(5, "b00t-1") + home_line(odd))->boot, "b00t-1");
    // A record that names no boot, written now or before boots were named.
    EXPECT_EQ(parse_record(record_header(5, "") + home_line(odd))->boot, "");
    EXPECT_EQ(parse_record("golden_vornik run 5\n" + home_line(odd))->boot, "");

    EXPECT_FALSE(parse_record(""));
    EXPECT_FALSE(parse_record("golden_vornik run 12"));  // its header cut short
    EXPECT_FALSE(parse_record("golden_vornik run \n"));
    EXPECT_FALSE(parse_record("golden_vornik run 12 b00t extra\n"));
    EXPECT_FALSE(parse_record("golden_vornik run x\n"));
    EXPECT_FALSE(parse_record("something else\n" + home_line(odd)));
}

TEST(LeftoverRuns, AHomeWhosePathHoldsALineFeedOrAnyUnitComesBackExactly) {
    runner::NativeText parent = runner::utf8_path("/tmp/a\nb \xC3\xA9").native();
    parent.push_back(static_cast<runner::NativeText::value_type>(0x7f));
    const stdfs::path home = stdfs::path{parent} / runner::utf8_path(".tmpZz9Aa0");
    const std::optional<RecordedRun> run = parse_record(record_header(1) + home_line(home));
    ASSERT_TRUE(run);
    ASSERT_EQ(run->homes.size(), 1u);
    EXPECT_EQ(run->homes[0].second, home.native());
}

TEST(LeftoverRuns, ARecordIsTakenOnlyOnceItsRunLetItGo) {
    const unit::ScratchDir scratch;
    const std::string text = record_header(7) + "home .tmpAbcdef 00\n";
    {
        auto made = RunRecord::create(scratch.path(), record_header(7));
        ASSERT_TRUE(made.ok()) << made.error().debug();
        RunRecord record = std::move(made.value());
        ASSERT_TRUE(is_record_name(runner::path_utf8(record.path().filename())));
        ASSERT_TRUE(record.append("home .tmpAbcdef 00\n"));
        // Held: no run takes it, this process included.
        EXPECT_TRUE(take_abandoned_records(scratch.path()).empty());
        EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{runner::path_utf8(record.path().filename())});
    }
    // Let go as by a run that ended without removing it: taken, with all it holds.
    std::vector<AbandonedRecord> taken = take_abandoned_records(scratch.path());
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].text(), text);
    // While one run has it, no other takes it too.
    EXPECT_TRUE(take_abandoned_records(scratch.path()).empty());
    taken[0].remove();
    EXPECT_TRUE(stdfs::is_empty(scratch.path()));

    // A record removed by its run leaves nothing.
    auto made = RunRecord::create(scratch.path(), record_header(8));
    ASSERT_TRUE(made.ok());
    made.value().remove();
    EXPECT_TRUE(stdfs::is_empty(scratch.path()));
}

TEST(LeftoverRuns, NamesThatAreNotARecordsAreNeverTaken) {
    for (const char* name : {".golden_vornik-run-ABC12", ".golden_vornik-run-ABC1234", ".golden_vornik-run-AB/C12",
                             ".golden_vornik-run-AB.C12", "golden_vornik-run-ABC123", ".golden_vornik-run-"}) {
        EXPECT_FALSE(is_record_name(name)) << name;
    }
    EXPECT_TRUE(is_record_name(".golden_vornik-run-aZ09xY"));
}

TEST(LeftoverRuns, TheNextRunRemovesAGoneRunsHomesAndRecordAndLeavesALiveRunsAndAllElse) {
    const unit::ScratchDir scratch;
    const ScopedTempDir scoped{scratch.path()};
    const auto new_dir = [&] {
        auto made = create_unique_dir(scratch.path());
        EXPECT_TRUE(made.ok());
        return made.value();
    };
    // A gone run's record names two homes, one of them full, and one it removed.
    const stdfs::path full = new_dir();
    const stdfs::path empty = new_dir();
    const stdfs::path removed = new_dir();
    ASSERT_TRUE(runner::files::create_directories(full / ".nqr" / "drelby"));
    ASSERT_TRUE(runner::files::write_file(full / ".nqr" / "state", "x"));
    {
        auto gone = RunRecord::create(scratch.path(), record_header(1));
        ASSERT_TRUE(gone.ok());
        ASSERT_TRUE(gone.value().append(home_line(full) + home_line(empty) + home_line(removed) +
                                        home_removed_line(removed)));
    }
    // A live run's record and home, and a directory no record names.
    const stdfs::path live_home = new_dir();
    auto live = RunRecord::create(scratch.path(), record_header(2));
    ASSERT_TRUE(live.ok());
    ASSERT_TRUE(live.value().append(home_line(live_home)));
    const stdfs::path unnamed = new_dir();

    testing::internal::CaptureStderr();
    take_back_leftovers();
    const std::string said = testing::internal::GetCapturedStderr();

    // Each home of the gone run, named once.
    std::vector<std::string> lines;
    for (const stdfs::path& home : {full, empty}) {
        lines.push_back("left by an earlier run (process 1): removed its home " + runner::path_debug(home) + "\n");
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(said, lines[0] + lines[1]);

    std::vector<std::string> expected{runner::path_utf8(removed.filename()), runner::path_utf8(live_home.filename()),
                                      runner::path_utf8(unnamed.filename()),
                                      runner::path_utf8(live.value().path().filename())};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(scratch.path()), expected);
    live.value().remove();
}

}  // namespace
}  // namespace golden
