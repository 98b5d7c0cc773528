#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "failure_hook.hpp"
#include "os_thread.hpp"

namespace runner {
namespace {

// Outlives the OsThread when the thread is detached.
struct Ending {
    bool by_exception = false;
};

struct Start {
    std::string name;
    std::function<void()> work;
    std::shared_ptr<Ending> ending;
};

// Linux keeps 15 bytes of a thread name; cut on a character boundary.
std::string os_name(const std::string& name) {
    constexpr std::size_t limit = 15;
    if (name.size() <= limit) return name;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

extern "C" void* run_started_thread(void* raw) {
    const std::unique_ptr<Start> start(static_cast<Start*>(raw));
    (void)pthread_setname_np(pthread_self(), os_name(start->name).c_str());
    set_thread_name(start->name);
    try {
        start->work();
    } catch (...) {
        start->ending->by_exception = true;
    }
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

struct OsThread::Handle {
    pthread_t thread;
    std::shared_ptr<Ending> ending;
};

IoResult<OsThread> OsThread::spawn(const std::string& name, std::size_t stack_size,
                                   std::function<void()> work) {
    auto ending = std::make_shared<Ending>();
    auto start = std::make_unique<Start>(Start{name, std::move(work), ending});

    pthread_attr_t attributes;
    if (const int code = pthread_attr_init(&attributes); code != 0) return IoError::os(code);
    // A size the system rejects leaves its default, which still runs the test.
    (void)pthread_attr_setstacksize(&attributes, usable_stack_size(stack_size));
    pthread_t thread;
    const int code = pthread_create(&thread, &attributes, &run_started_thread, start.get());
    pthread_attr_destroy(&attributes);
    if (code != 0) return IoError::os(code);
    start.release();  // the thread owns it now
    return OsThread(std::make_unique<Handle>(Handle{thread, std::move(ending)}));
}

OsThread::OsThread(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
OsThread::OsThread(OsThread&&) noexcept = default;

OsThread& OsThread::operator=(OsThread&& other) noexcept {
    if (this != &other) {
        join();
        handle_ = std::move(other.handle_);
    }
    return *this;
}

OsThread::~OsThread() { join(); }

bool OsThread::join() {
    if (!handle_) return false;
    pthread_join(handle_->thread, nullptr);
    const bool by_exception = handle_->ending->by_exception;
    handle_.reset();
    return by_exception;
}

void OsThread::detach() {
    if (!handle_) return;
    pthread_detach(handle_->thread);
    handle_.reset();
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
