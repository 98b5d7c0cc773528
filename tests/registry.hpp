// What the suite's registry is built from: where each test's name stands in
// tests/golden_vornik.cpp, and the wrapper that turns a scenario into a runner test body.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace golden {

struct NamePosition {
    std::string_view name;
    std::size_t line;       // 1-based
    std::size_t start_col;  // 1-based column of the name's first character
    std::size_t end_col;    // just after its last character
};

// One row per test, in registry order (ascending by name). Editing golden_vornik.cpp moves
// these; registry_test reads the source and says which row to fix.
inline constexpr std::array<NamePosition, 9> test_positions{{
    {"golden_cleanup_session_empty", 123, 6, 34},
    {"golden_deliver", 130, 6, 20},
    {"golden_deliver_no_target", 143, 6, 30},
    {"golden_list_empty", 78, 6, 23},
    {"golden_session_resume_empty", 116, 6, 33},
    {"golden_setup", 66, 6, 18},
    {"golden_stop_all", 109, 6, 21},
    {"golden_stop_nonexistent", 100, 6, 29},
    {"golden_unknown_cmd", 90, 6, 24},
}};

// The position row of `name`; in a constant expression, a name without a row fails to compile.
constexpr const NamePosition& position_of(std::string_view name) {
    for (const NamePosition& row : test_positions) {
        if (row.name == name) return row;
    }
    throw "no position row for this test";
}

// Calls the scenario and turns its termination value into the runner's result: nothing or a
// zero status is success. A raised failure passes through untouched.
template <auto Scenario>
std::optional<std::string> run_body() {
    using Result = std::invoke_result_t<decltype(Scenario)>;
    if constexpr (std::is_void_v<Result>) {
        Scenario();
        return std::nullopt;
    } else {
        static_assert(std::is_integral_v<Result> && !std::is_same_v<Result, bool>,
                      "a scenario returns nothing or an integer status");
        const Result status = Scenario();
        if (status == 0) return std::nullopt;
        return "the test returned a termination value with a non-zero status code (" + std::to_string(status) +
               ") which indicates a failure";
    }
}

}  // namespace golden
