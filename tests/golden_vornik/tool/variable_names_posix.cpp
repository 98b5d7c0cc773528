/*
 * Walks `environ` to its closing null, copying the text before each entry's first '='.
 */
#include "tool/variable_names.hpp"

extern char** environ;

namespace golden {

std::vector<std::string> environment_names() {
    std::vector<std::string> names;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text{*entry};
        // Without a '=', find gives npos and the whole entry is kept.
        names.emplace_back(text.substr(0, text.find('=')));
    }
    return names;
}

}  // namespace golden
