// The floor under a threaded runner: one thread created and joined per test, at most LANES at
// a time in a rolling window, each doing nothing.
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

// Fills every free slot with a thread, waits until one reports its slot number in finished, joins
// it and frees the slot, until all tests are joined. The mutex guards only finished; the slots and
// counters belong to the main thread. A thread reports just before it ends, so the join is short.
int main(int argc, char** argv) {
    const std::size_t tests = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10'000;
    const std::size_t lanes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2;

    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::size_t> finished;
    std::vector<std::thread> slots(lanes);
    std::vector<std::size_t> free_slots;
    for (std::size_t slot = 0; slot < lanes; ++slot) free_slots.push_back(slot);

    std::size_t started = 0;
    std::size_t joined = 0;
    while (joined < tests) {
        while (!free_slots.empty() && started < tests) {
            const std::size_t slot = free_slots.back();
            free_slots.pop_back();
            slots[slot] = std::thread([&, slot] {
                {
                    const std::lock_guard hold(mutex);
                    finished.push_back(slot);
                }
                done.notify_one();
            });
            ++started;
        }
        std::unique_lock hold(mutex);
        done.wait(hold, [&] { return !finished.empty(); });
        const std::size_t slot = finished.back();
        finished.pop_back();
        hold.unlock();
        // Joined before the slot is reused, because assigning to a std::thread that is still
        // joinable ends the program.
        slots[slot].join();
        free_slots.push_back(slot);
        ++joined;
    }
    return 0;
}
