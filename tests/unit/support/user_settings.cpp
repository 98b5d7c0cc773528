#include <string>

#include "tool/suite_variables.hpp"
#include "unit/support/process_env.hpp"

namespace golden {

bool is_user_setting(std::string_view name) {
    // The prefixes also catch a run's variables that no table knows yet.
    if (name.starts_with("GOLDEN_") || name.starts_with("TEST_") || name.starts_with("TESTBRIDGE_")) return true;
    for (const runner::SettingsTable table : {runner::runner_settings(), suite_variables()}) {
        if (const runner::Setting* row = runner::find_setting(table, name)) return row->kind != "system";
    }
    return false;
}

void clear_user_settings() {
    for (const std::string& name : process_env_names()) {
        if (is_user_setting(name)) set_process_env(name.c_str(), std::nullopt);
    }
}

}  // namespace golden
