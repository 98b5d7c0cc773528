// The facts a report file's <properties> list: the suite's own (its tool, its limits, its
// version), given before the run starts, then the runner's (retries, shard, platform).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runner/report/report_writer.hpp"

namespace runner {

// Sets `name` for the report files of this process, replacing an earlier value of it. Called
// before the run starts (a suite's setup); the files read them as they open.
void set_report_property(std::string_view name, std::string_view value);

// The suite's properties in the order first set, then "retries", "shard" ("2 of 3", or "none")
// and "platform".
std::vector<ReportProperty> report_properties(const RunOptions& options);

// The operating system and machine the run is on ("Linux x86_64"); from the platform's file.
std::string platform_name();

}  // namespace runner
