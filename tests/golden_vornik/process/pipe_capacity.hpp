// A larger pipe lets a chatty child write more between our reads. POSIX has no call for a pipe's
// size: pipe_capacity_linux.cpp sets it on Linux, and another POSIX system, having no _linux
// file, provides this one function, which may do nothing (the default size still works).
#pragma once

namespace golden {

// Asks the system for a larger buffer for the pipe whose reading end is `read_end`; a refusal
// changes nothing.
void enlarge_pipe(int read_end) noexcept;

}  // namespace golden
