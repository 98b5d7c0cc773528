/*
 * Supplies OwnedHandle's Windows rules: some calls fail with INVALID_HANDLE_VALUE, others with
 * null, so both count as no handle.
 */
#include "platform/windows_h.hpp"

#include "platform/owned_handle.hpp"

namespace runner {

bool OwnedHandle::is_handle(std::intptr_t native) noexcept {
    const auto handle = reinterpret_cast<HANDLE>(native);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

void OwnedHandle::close_native(std::intptr_t native) noexcept { CloseHandle(reinterpret_cast<HANDLE>(native)); }

}  // namespace runner
