// Splitting the selected tests among the shards of a run, as CI systems that run one suite in
// several jobs (TEST_TOTAL_SHARDS, TEST_SHARD_INDEX) expect.
#pragma once

#include <optional>
#include <vector>

#include "runner/registry_entry.hpp"
#include "runner/run_options.hpp"

namespace runner {

// The tests of `shard`, in their order in `selected`; all of them without a shard. Ranked by
// name, the test of rank r goes to shard r mod total: every test is in exactly one shard, the
// shards differ by one test at most, and the split depends only on the set of names.
std::vector<TestEntry> shard_part(std::vector<TestEntry> selected, const std::optional<Shard>& shard);

}  // namespace runner
