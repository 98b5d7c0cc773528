/*
 * Supplies native threads through pthreads, plus the Linux calls for thread names, ids and
 * processor counts. start_native_thread hands the start record to run_started_thread as a raw
 * pointer, and the new thread then owns it. The returned handle is a pthread_t stored as an
 * integer, to be given to join or detach once.
 */
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "os_thread_native.hpp"

namespace runner {
namespace {

// Linux keeps 15 bytes of a thread name; cut on a character boundary.
std::string os_name(const std::string& name) {
    constexpr std::size_t limit = 15;
    if (name.size() <= limit) return name;
    // name[cut] is the first byte dropped; while it is a continuation byte, the cut would split a
    // character. With 14 ASCII bytes and then a two-byte character, the cut moves from 15 to 14.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

extern "C" void* run_started_thread(void* raw) {
    run_thread_start(std::unique_ptr<ThreadStart>(static_cast<ThreadStart*>(raw)));
    return nullptr;
}

std::size_t usable_stack_size(std::size_t requested) {
    const long page = sysconf(_SC_PAGESIZE);
    const long minimum = sysconf(_SC_THREAD_STACK_MIN);
    std::size_t size = std::max(requested, minimum > 0 ? static_cast<std::size_t>(minimum) : std::size_t{16384});
    if (page > 0) {
        const auto page_size = static_cast<std::size_t>(page);
        // Rounds up to whole pages, as some systems reject other sizes: 100000 with 4096-byte
        // pages becomes 25 pages, 102400.
        size = (size + page_size - 1) / page_size * page_size;
    }
    return size;
}

}  // namespace

// Handles are cast to uintptr_t and back, so a wider pthread_t would lose bits.
static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

IoResult<std::uintptr_t> start_native_thread(ThreadStart* start, std::size_t stack_size) {
    pthread_attr_t attributes;
    if (const int code = pthread_attr_init(&attributes); code != 0) return IoError::os(code);
    // A size the system rejects leaves its default, which still runs the test.
    (void)pthread_attr_setstacksize(&attributes, usable_stack_size(stack_size));
    pthread_t thread;
    const int code = pthread_create(&thread, &attributes, &run_started_thread, start);
    pthread_attr_destroy(&attributes);
    // On failure no thread took `start`, so it still belongs to the caller.
    if (code != 0) return IoError::os(code);
    return static_cast<std::uintptr_t>(thread);
}

void name_native_thread(const std::string& name) {
    (void)pthread_setname_np(pthread_self(), os_name(name).c_str());
}

void join_native_thread(std::uintptr_t thread) { pthread_join(static_cast<pthread_t>(thread), nullptr); }

void detach_native_thread(std::uintptr_t thread) { pthread_detach(static_cast<pthread_t>(thread)); }

std::uint64_t current_thread_id() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

std::size_t processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts the processors this process may run on: pinned to 2 of 16, it gives
    // 2. The online count is the fallback, and 0 means neither call gave a number.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        if (const int count = CPU_COUNT(&set); count > 0) return static_cast<std::size_t>(count);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 0;
}

}  // namespace runner
