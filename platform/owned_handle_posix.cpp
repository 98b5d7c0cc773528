#include <unistd.h>

#include "platform/owned_handle.hpp"

namespace runner {

bool OwnedHandle::is_handle(std::intptr_t native) noexcept { return native >= 0; }

// Not retried on EINTR: the descriptor is gone either way.
void OwnedHandle::close_native(std::intptr_t native) noexcept { ::close(static_cast<int>(native)); }

}  // namespace runner
