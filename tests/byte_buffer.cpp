/*
 * Manages the single malloc-family block behind ByteBuffer: `spare` grows it, move assignment
 * hands it over, and the destructor frees it.
 */
#include "byte_buffer.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace golden {

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    // Without this test a self-move would free the block and keep pointing at it.
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() { std::free(data_); }

std::span<char> ByteBuffer::spare(std::size_t wanted) {
    if (capacity_ - size_ < wanted) {
        constexpr std::size_t first_block = 64 * 1024;
        // Doubling keeps the number of regrowths logarithmic in the size.
        const std::size_t capacity = std::max({first_block, capacity_ * 2, size_ + wanted});
        void* grown = std::realloc(data_, capacity);
        if (grown == nullptr) throw std::bad_alloc();
        // The members change only after success, so on std::bad_alloc the buffer still owns its
        // old block. Regrowth invalidates earlier spans and views.
        data_ = static_cast<char*>(grown);
        capacity_ = capacity;
    }
    return {data_ + size_, capacity_ - size_};
}

}  // namespace golden
