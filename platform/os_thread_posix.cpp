// Threads through POSIX: starting with a stack size, joining, detaching. What only Linux has
// (thread ids, naming, the processors this process may use) is in os_thread_linux.cpp.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/os_thread_native.hpp"

namespace runner {
namespace {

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
        size = (size + page_size - 1) / page_size * page_size;
    }
    return size;
}

}  // namespace

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

IoResult<std::uintptr_t> start_native_thread(ThreadStart* start, std::size_t stack_size) {
    pthread_attr_t attributes;
    if (const int code = pthread_attr_init(&attributes); code != 0) return IoError::os(code);
    // A size the system rejects leaves its default, which still runs the test.
    (void)pthread_attr_setstacksize(&attributes, usable_stack_size(stack_size));
    pthread_t thread;
    const int code = pthread_create(&thread, &attributes, &run_started_thread, start);
    pthread_attr_destroy(&attributes);
    if (code != 0) return IoError::os(code);
    return static_cast<std::uintptr_t>(thread);
}

void join_native_thread(std::uintptr_t thread) { pthread_join(static_cast<pthread_t>(thread), nullptr); }

void detach_native_thread(std::uintptr_t thread) { pthread_detach(static_cast<pthread_t>(thread)); }

}  // namespace runner
