// Whole outputs compared with checked-in files under tests/unit/golden, after a small normaliser
// masks what differs from run to run. With UNIT_GOLDEN_REWRITE set (to anything but empty or
// "0"), each comparison writes the actual output to its file instead, after an intended change;
// the diff is then reviewed like any other. The name survives the hermetic start, which removes
// GOLDEN_* and TEST_* variables.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>

namespace unit {

// Thread ids and times become fixed marks; their shape stays, so a time printed in another
// form still shows as a difference.
inline std::string masked(const std::string& text) {
    static const std::pair<std::regex, const char*> masks[] = {
        {std::regex{"(thread '[^'\n]*' )\\([0-9]+\\)"}, "$1(TID)"},
        {std::regex{"finished in [0-9]+\\.[0-9]{2}s"}, "finished in T.TTs"},
        {std::regex{"<[0-9]+\\.[0-9]{3}s>"}, "<T.TTTs>"},
        {std::regex{"\"exec_time\": [0-9]+(\\.[0-9]+)?"}, "\"exec_time\": T"},
        {std::regex{" time=\"[0-9]+(\\.[0-9]+)?\""}, " time=\"T\""},
    };
    std::string result = text;
    for (const auto& [pattern, mark] : masks) result = std::regex_replace(result, pattern, mark);
    return result;
}

inline bool rewriting_golden_files() {
    const char* value = std::getenv("UNIT_GOLDEN_REWRITE");
    return value != nullptr && *value != '\0' && std::string_view{value} != "0";
}

// `actual` against tests/unit/golden/`name`, or written there when rewriting.
inline void expect_golden(std::string_view name, const std::string& actual) {
    const std::filesystem::path file = std::filesystem::path{SOURCE_ROOT} / "tests/unit/golden" / name;
    if (rewriting_golden_files()) {
        std::ofstream out{file, std::ios::binary};
        out << actual;
        EXPECT_TRUE(out.good()) << "could not write " << file;
        return;
    }
    std::ifstream in{file, std::ios::binary};
    ASSERT_TRUE(in.is_open()) << file << " is missing; UNIT_GOLDEN_REWRITE=1 writes it";
    const std::string expected{std::istreambuf_iterator<char>{in}, {}};
    EXPECT_EQ(actual, expected) << "differs from " << file << "; after an intended change, UNIT_GOLDEN_REWRITE=1 "
                                << "rewrites it";
}

}  // namespace unit
