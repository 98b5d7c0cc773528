/*
 * Keeps one shard's tests by ranking their positions by name, so the entries themselves stay in
 * place and come out in their incoming order.
 */
#include "runner/sharding.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace runner {

std::vector<TestEntry> shard_part(std::vector<TestEntry> selected, const std::optional<Shard>& shard) {
    if (!shard || shard->total <= 1) return selected;
    std::vector<std::size_t> by_name(selected.size());
    std::iota(by_name.begin(), by_name.end(), std::size_t{0});
    // Stable, so tests with equal names are ranked by their incoming order.
    std::stable_sort(by_name.begin(), by_name.end(),
                     [&](std::size_t a, std::size_t b) { return selected[a].name < selected[b].name; });
    std::vector<bool> kept(selected.size(), false);
    for (std::size_t rank = 0; rank < by_name.size(); ++rank) {
        // With a total of 3 and index 1, ranks 1, 4 and 7 are kept.
        if (rank % shard->total == shard->index) kept[by_name[rank]] = true;
    }
    std::vector<TestEntry> part;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (kept[i]) part.push_back(std::move(selected[i]));
    }
    return part;
}

}  // namespace runner
