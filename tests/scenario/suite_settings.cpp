#include "scenario/suite_settings.hpp"

#include "scenario/blessing.hpp"
#include "tool/kept_transcript.hpp"
#include "tool/env_switch.hpp"

namespace golden {
namespace {

const SuiteSettings unread_settings{};
// Written once on the main thread before any test thread starts; only read afterwards.
const SuiteSettings* handed_settings = &unread_settings;

}  // namespace

SuiteSettings read_suite_settings() {
    SuiteSettings settings;
    settings.tool = read_tool_settings();
    settings.bless = read_blessing();
    settings.transcript = read_switch("GOLDEN_TRANSCRIPT");
    settings.outputs_dir = read_outputs_dir();
    return settings;
}

void hand_to_scenarios(const SuiteSettings& settings) { handed_settings = &settings; }

const SuiteSettings& scenario_settings() { return *handed_settings; }

}  // namespace golden
