// The runner at scale: 10,000 generated trivial tests in one table. Built twice: quiet tests,
// and noisy ones that each print 1 KiB and of which one in a hundred fails.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "runner/capture.hpp"
#include "runner/registry_entry.hpp"
#include "runner/runner_main.hpp"

namespace {

constexpr std::size_t test_count = 10'000;
constexpr std::size_t fail_every = 100;

std::optional<std::string> quiet_body() { return std::nullopt; }

// 1 KiB of text, in whole lines, built once.
const std::string& kibibyte() {
    static const std::string text = [] {
        std::string line(63, 'x');
        line += '\n';
        std::string all;
        for (int i = 0; i < 16; ++i) all += line;
        return all;
    }();
    return text;
}

std::optional<std::string> noisy_body() {
    runner::print_out(kibibyte());
    return std::nullopt;
}

std::optional<std::string> noisy_failing_body() {
    runner::print_out(kibibyte());
    return std::string{"one in a hundred fails"};
}

}  // namespace

int main() {
    // Names sorted by construction; the entries borrow them for the whole run.
    std::vector<std::string> names;
    names.reserve(test_count);
    std::vector<runner::TestEntry> registry;
    registry.reserve(test_count);
    for (std::size_t i = 0; i < test_count; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 5 - name.size(), '0');
        names.push_back("bench::t" + name);
        runner::TestBody body = quiet_body;
        if (BENCH_NOISY) body = i % fail_every == fail_every - 1 ? noisy_failing_body : noisy_body;
        registry.push_back({.name = names.back(), .source_path = "bench/runner_scale.cpp", .body = body});
    }
    runner::test_main(registry);
    return 0;
}
