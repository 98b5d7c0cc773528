/*
 * Requests a 1 MiB pipe buffer through fcntl, ignoring any failure.
 */
#include <fcntl.h>

#include "process/pipe_capacity.hpp"

namespace golden {

void enlarge_pipe(int read_end) noexcept { (void)::fcntl(read_end, F_SETPIPE_SZ, 1024 * 1024); }

}  // namespace golden
