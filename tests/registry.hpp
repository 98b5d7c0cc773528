// What the suite's registry is built from: where each test's name stands in
// tests/golden_vornik.cpp, and the wrapper that turns a scenario into a runner test body.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace golden {

struct NamePosition {
    std::string_view name;
    std::size_t line;       // 1-based
    std::size_t start_col;  // 1-based column of the name's first character
    std::size_t end_col;    // just after its last character
};

// `test_positions`: one row per scenario, in name order, read from the source when the build
// is configured.
#include "registry_positions.inc"

// The position row of `name`; in a constant expression, a name without a row fails to compile.
constexpr const NamePosition& position_of(std::string_view name) {
    for (const NamePosition& row : test_positions) {
        if (row.name == name) return row;
    }
    throw "no scenario `void NAME() {` in tests/golden_vornik.cpp for this registry row";
}

// A scenario as a runner test body: it ends normally on success, and a failure is raised
// through it untouched.
template <void (*Scenario)()>
std::optional<std::string> run_body() {
    Scenario();
    return std::nullopt;
}

}  // namespace golden
