#include "process/byte_buffer.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace golden {
namespace {

std::atomic<ByteBuffer::Reallocate>& reallocate() {
    static std::atomic<ByteBuffer::Reallocate> function{&std::realloc};
    return function;
}

}  // namespace

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        left_out_ = std::exchange(other.left_out_, 0);
        prepared_ = std::exchange(other.prepared_, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() { std::free(data_); }

namespace {
constexpr std::size_t first_block = 64 * 1024;
}  // namespace

std::span<char> ByteBuffer::spare(std::size_t wanted, std::size_t most) {
    if (capacity_ - size_ < wanted) {
        // Doubling keeps the number of regrowths logarithmic in the size; the ceiling keeps a
        // bounded capture from reserving twice its bound.
        const std::size_t needed = size_ + wanted;
        const std::size_t capacity = std::max(needed, std::min(std::max(first_block, capacity_ * 2), most));
        void* grown = reallocate().load()(data_, capacity);
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
        capacity_ = capacity;
    }
    // The pages just ahead of the bytes, a step at a time: few calls, and no page made long
    // before a byte is written to it. Only once a stream has filled its first block: most
    // outputs are a few lines, and making the whole block's pages for them cost each run more
    // than the faults of the pages it writes.
    constexpr std::size_t step = 1024 * 1024;
    if (prepared_ < size_) prepared_ = size_;
    if (size_ >= first_block && prepared_ - size_ < step && prepared_ < capacity_) {
        const std::size_t end = std::min(capacity_, size_ + 2 * step);
        prepare_pages(data_ + prepared_, end - prepared_);
        prepared_ = end;
    }
    return {data_ + size_, capacity_ - size_};
}

void ByteBuffer::replace_reallocate(Reallocate function) {
    reallocate() = function != nullptr ? function : &std::realloc;
}

}  // namespace golden
