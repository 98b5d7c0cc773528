// A part of the suite's scope that one layer keeps for itself (the groups of its runs, its live
// homes, its records): the suite's `main` makes the scope first, and the layer's code reaches its
// part through `current` while the scope lives. The scope outlives every test body: the runner
// returns only once none runs, and a path that leaves one running ends the process with `main`'s
// frame still in place. What may still run after `main` has returned (a late signal's stop) holds
// its part shared (`enable_shared_from_this`), never through the view.
#pragma once

#include <atomic>
#include <memory>

namespace golden {

template <class Part>
class SuitePart {
public:
    // Made by its layer, where `Part` is whole; while this lives it is the process's view of its
    // kind. One made while another is alive leaves the view alone.
    explicit SuitePart(std::shared_ptr<Part> part) : part_(std::move(part)) {
        Part* none = nullptr;
        viewed_ = view().compare_exchange_strong(none, part_.get(), std::memory_order_acq_rel);
    }
    ~SuitePart() {
        if (viewed_) view().store(nullptr, std::memory_order_release);
    }
    SuitePart(const SuitePart&) = delete;
    SuitePart& operator=(const SuitePart&) = delete;

    // The part of the scope alive, else null.
    static Part* current() { return view().load(std::memory_order_acquire); }

private:
    static std::atomic<Part*>& view() {
        constinit static std::atomic<Part*> viewed{nullptr};
        return viewed;
    }

    std::shared_ptr<Part> part_;
    bool viewed_ = false;
};

}  // namespace golden
