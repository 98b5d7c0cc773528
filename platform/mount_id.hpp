// Which mount a file is on, where the system says: two folders of one file system (a bind
// mount of a folder onto another of the same device) share a device number but not a mount.
// file_system_linux.cpp answers it; a port to another POSIX system answers it in its own file,
// none where its system cannot tell, and the removal walk then tells mounts apart by device.
#pragma once

#include <cstdint>
#include <optional>

namespace runner::files {

// The mount of the file open at `fd`.
std::optional<std::uint64_t> mount_id(int fd);

// The mount of the entry `name` of the folder open at `dir`, a link not followed.
std::optional<std::uint64_t> mount_id_at(int dir, const char* name);

}  // namespace runner::files
