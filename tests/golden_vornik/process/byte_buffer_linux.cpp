#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "process/byte_buffer.hpp"

// Older C libraries lack the name; older kernels refuse the advice, which then changes nothing.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace golden {

void ByteBuffer::prepare_pages(void* room, std::size_t size) {
    // A flood is kept at the cost of one page fault per 4 KiB, most of what keeping it costs;
    // a megabyte of pages is better made in one call.
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = (reinterpret_cast<std::uintptr_t>(room) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(room) + size) / page * page;
    if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

}  // namespace golden
