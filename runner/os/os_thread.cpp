/*
 * Starts, names and joins threads on top of a few native calls. `spawn` hands a `ThreadStart` to
 * the new thread, which runs it in `run_thread_start`; the shared `ThreadEnding` carries back
 * whether the work threw, for `join` to return.
 */
#include "os/os_thread.hpp"

#include "os/os_thread_native.hpp"

namespace runner {
namespace {

thread_local std::string current_name = "<unnamed>";

}  // namespace

void set_thread_name(std::string name) { current_name = std::move(name); }

const std::string& thread_name() { return current_name; }

// Owns `start` and frees it when the work ends.
void run_thread_start(std::unique_ptr<ThreadStart> start) {
    name_native_thread(start->name);
    set_thread_name(start->name);
    try {
        start->work();
    } catch (...) {
        start->ending->by_exception = true;
    }
}

IoResult<OsThread> OsThread::spawn(const std::string& name, std::size_t stack_size,
                                   std::function<void()> work) {
    auto ending = std::make_shared<ThreadEnding>();
    auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(work), ending});
    IoResult<std::uintptr_t> native = start_native_thread(start.get(), stack_size);
    // On failure `start` is still owned here and is freed on return.
    if (!native) return native.error();
    start.release();  // the thread owns it now
    return OsThread(std::make_unique<Handle>(Handle{*native, std::move(ending)}));
}

OsThread::OsThread(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
OsThread::OsThread(OsThread&&) noexcept = default;

OsThread& OsThread::operator=(OsThread&& other) noexcept {
    if (this != &other) {
        // Waits for the thread held so far; how it ended is dropped, as in the destructor.
        join();
        handle_ = std::move(other.handle_);
    }
    return *this;
}

OsThread::~OsThread() { join(); }

bool OsThread::join() {
    if (!handle_) return false;
    join_native_thread(handle_->native);
    // Read only after the join, when the thread can no longer write it.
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
