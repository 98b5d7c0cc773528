// The Linux-only pieces of OsThread: the kernel's thread id, the two-argument
// pthread_setname_np, and the processors in this process's affinity mask.
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/text.hpp"
#include "platform/os_thread_native.hpp"

namespace runner {

void name_native_thread(const std::string& name) {
    // Linux keeps 15 bytes of a thread name.
    (void)pthread_setname_np(pthread_self(), std::string(utf8_prefix(name, 15)).c_str());
}

std::uint64_t current_thread_id() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

std::size_t processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        if (const int count = CPU_COUNT(&set); count > 0) return static_cast<std::size_t>(count);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 0;
}

}  // namespace runner
