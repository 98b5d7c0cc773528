/*
 * Asks statx which mount an open descriptor or a directory entry is on; an empty result means the
 * mount is unknown, not that it differs.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/mount_id.hpp"

namespace runner::files {
namespace {

std::optional<std::uint64_t> statx_mount(int dir, const char* name, int flags) {
    struct statx info {};
    if (::statx(dir, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &info) != 0) return std::nullopt;
    // Kernels before 5.8 fill in no mount.
    if ((info.stx_mask & STATX_MNT_ID) == 0) return std::nullopt;
    return info.stx_mnt_id;
}

}  // namespace

// With AT_EMPTY_PATH, the empty name makes statx describe `fd` itself.
std::optional<std::uint64_t> mount_id(int fd) { return statx_mount(fd, "", AT_EMPTY_PATH); }

std::optional<std::uint64_t> mount_id_at(int dir, const char* name) { return statx_mount(dir, name, 0); }

}  // namespace runner::files
