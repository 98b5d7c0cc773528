/*
 * Reads the boot id from the kernel's proc file and answers none unless it passes is_boot_id.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/owned_handle.hpp"
#include "tool/run_record.hpp"

namespace golden {

// The kernel draws a new one at every start.
std::optional<std::string> boot_id() {
    const runner::OwnedHandle file{::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC)};
    if (!file) return std::nullopt;
    // Larger than the 64 characters allowed plus a line feed, so an overlong id is refused, not
    // cut to a valid one.
    char text[80];
    ssize_t got;
    while ((got = ::read(static_cast<int>(file.get()), text, sizeof text)) < 0 && errno == EINTR) {
    }
    if (got <= 0) return std::nullopt;
    std::string id{text, static_cast<std::size_t>(got)};
    if (id.ends_with('\n')) id.pop_back();
    if (!is_boot_id(id)) return std::nullopt;
    return id;
}

}  // namespace golden
