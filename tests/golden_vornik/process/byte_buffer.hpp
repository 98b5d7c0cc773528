// Bytes read from a stream, kept in one block, and a count of the bytes that came after a
// bound and were not kept. The block grows with realloc, which moves a large block by
// remapping its pages rather than copying them: a big capture is written once by the read
// that fills it and never copied or touched again on its way to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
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
          capacity_(std::exchange(other.capacity_, 0)),
          left_out_(std::exchange(other.left_out_, 0)),
          prepared_(std::exchange(other.prepared_, 0)) {}
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer();

    // The bytes kept.
    std::string_view view() const { return {data_, size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0 && left_out_ == 0; }
    void clear() {
        size_ = 0;
        left_out_ = 0;
    }

    // Bytes that came after the kept ones and were only counted.
    std::uint64_t left_out() const { return left_out_; }
    // Every byte the stream held: kept and left out.
    std::uint64_t total() const { return size_ + left_out_; }
    bool cut() const { return left_out_ != 0; }

    // Room for at least `wanted` more bytes after the last one, left uninitialised so the
    // read that fills it is the first to touch its pages. The block grows to at most `most`
    // bytes, unless `wanted` needs more. Raises std::bad_alloc.
    std::span<char> spare(std::size_t wanted, std::size_t most = std::numeric_limits<std::size_t>::max());
    // Takes the first `count` bytes of the room last given by `spare` into the sequence.
    void commit(std::size_t count) { size_ += count; }
    // Counts `count` bytes that were read but not kept.
    void leave_out(std::size_t count) { left_out_ += count; }

    // For tests: the function that grows every buffer's block, realloc unless replaced (a
    // null pointer puts realloc back). Replaced only while no buffer grows.
    using Reallocate = void* (*)(void* block, std::size_t size);
    static void replace_reallocate(Reallocate reallocate);

private:
    // Platform: `room` of `size` bytes in the block is about to be written: its pages are made
    // now, in one call, rather than one fault each, where the system can.
    static void prepare_pages(void* room, std::size_t size);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::uint64_t left_out_ = 0;
    std::size_t prepared_ = 0;  // bytes from the block's start whose pages were made ahead
};

}  // namespace golden
