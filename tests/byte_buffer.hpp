// Bytes read from a stream, kept in one block. The block grows with realloc, which moves a
// large block by remapping its pages rather than copying them: a big capture is written once
// by the read that fills it and never copied or touched again on its way to the caller.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

namespace golden {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer();

    std::string_view view() const { return {data_, size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }

    // Room for at least `wanted` more bytes after the last one, left uninitialised so the
    // read that fills it is the first to touch its pages. Raises std::bad_alloc.
    std::span<char> spare(std::size_t wanted);
    // Takes the first `count` bytes of the room last given by `spare` into the sequence.
    void commit(std::size_t count) { size_ += count; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace golden
