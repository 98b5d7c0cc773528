#include "process/byte_buffer.hpp"

namespace golden {

// The system makes a block's pages as they are first written; nothing to advise.
void ByteBuffer::prepare_pages(void*, std::size_t) {}

}  // namespace golden
