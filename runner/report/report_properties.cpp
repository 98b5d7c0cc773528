/*
 * Keeps one process-wide list of suite properties behind a mutex and builds a report's list from a
 * copy of it, with the runner's own facts appended. A property set after that copy is taken does
 * not reach the report that took it.
 */
#include "runner/report/report_properties.hpp"

#include <algorithm>
#include <mutex>

namespace runner {
namespace {

std::mutex properties_mutex;

// Callers hold properties_mutex for as long as they use the returned reference.
std::vector<ReportProperty>& suite_properties() {
    static std::vector<ReportProperty> properties;
    return properties;
}

}  // namespace

void set_report_property(std::string_view name, std::string_view value) {
    const std::lock_guard hold(properties_mutex);
    std::vector<ReportProperty>& properties = suite_properties();
    const auto same = std::find_if(properties.begin(), properties.end(),
                                   [&](const ReportProperty& property) { return property.name == name; });
    // Overwriting in place keeps the property at the position where it was first set.
    if (same != properties.end()) {
        same->value = std::string(value);
    } else {
        properties.push_back({std::string(name), std::string(value)});
    }
}

std::vector<ReportProperty> report_properties(const RunOptions& options) {
    std::vector<ReportProperty> properties;
    {
        const std::lock_guard hold(properties_mutex);
        properties = suite_properties();
    }
    properties.push_back({"retries", std::to_string(options.retries)});
    // The index counts from zero: index 1 with total 3 reads "2 of 3".
    properties.push_back({"shard", options.shard ? std::to_string(options.shard->index + 1) + " of " +
                                                       std::to_string(options.shard->total)
                                                 : std::string("none")});
    properties.push_back({"platform", platform_name()});
    return properties;
}

}  // namespace runner
