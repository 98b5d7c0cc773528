#include "platform/os_thread.hpp"

#include <string>
#include <utility>

#include "platform/os_thread_native.hpp"

namespace runner {
namespace {

// The calling thread's name, through a plain pointer. Under the MinGW-w64 runtime (seen on Wine),
// a thread_local with a destructor is destroyed from memory already freed as its thread ends,
// which frees a stale pointer: under load that memory is another thread's by then and the heap is
// corrupted. So the suite's per-thread values have no destructor; a thread started here frees
// its name as it ends, any other keeps it until the process ends.
thread_local std::string* current_name = nullptr;

}  // namespace

void set_thread_name(std::string name) {
    if (current_name == nullptr) {
        current_name = new std::string(std::move(name));
    } else {
        *current_name = std::move(name);
    }
}

const std::string& thread_name() {
    static const std::string unnamed = "<unnamed>";
    return current_name != nullptr ? *current_name : unnamed;
}

void run_thread_start(std::unique_ptr<ThreadStart> start) {
    name_native_thread(start->name);
    set_thread_name(start->name);
    try {
        start->work();
    } catch (...) {
        start->ending->by_exception = true;
    }
    delete std::exchange(current_name, nullptr);
}

IoResult<OsThread> OsThread::spawn(const std::string& name, std::size_t stack_size,
                                   std::function<void()> work) {
    auto ending = std::make_shared<ThreadEnding>();
    auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(work), ending});
    IoResult<std::uintptr_t> native = start_native_thread(start.get(), stack_size);
    if (!native) return native.error();
    start.release();  // the thread owns it now
    return OsThread(std::make_unique<Handle>(Handle{*native, std::move(ending)}));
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
    join_native_thread(handle_->native);
    const bool by_exception = handle_->ending->by_exception;
    handle_.reset();
    return by_exception;
}

void OsThread::detach() {
    if (!handle_) return;
    detach_native_thread(handle_->native);
    handle_.reset();
}

}  // namespace runner
