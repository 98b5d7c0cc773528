/*
 * Clears the settings by name; process_env_names returns copies, so variables can be removed while
 * the loop runs over them.
 */
#include <string>

#include "unit/support/process_env.hpp"

namespace golden {

void clear_user_settings() {
    for (const std::string& name : process_env_names()) {
        if (name == "VORNIK_BINARY" || name == "CI" || name == "XML_OUTPUT_FILE" || name == "NO_COLOR" ||
            name.starts_with("GOLDEN_") || name.starts_with("TEST_") || name.starts_with("TESTBRIDGE_")) {
            set_process_env(name.c_str(), std::nullopt);
        }
    }
}

}  // namespace golden
