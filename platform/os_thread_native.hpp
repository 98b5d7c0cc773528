// What the platform files supply to OsThread: starting, naming, joining and releasing a native
// thread. The rest of OsThread is the same everywhere (os_thread.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/io_error.hpp"
#include "platform/os_thread.hpp"

namespace runner {

// Outlives the OsThread when the thread is detached.
struct ThreadEnding {
    bool by_exception = false;
};

struct ThreadStart {
    std::string name;
    std::function<void()> work;
    std::shared_ptr<ThreadEnding> ending;
};

struct OsThread::Handle {
    std::uintptr_t native;
    std::shared_ptr<ThreadEnding> ending;
};

// The body of every new thread: names it, runs the work, notes an exception that leaves it.
void run_thread_start(std::unique_ptr<ThreadStart> start);

// Platform: a new thread that calls run_thread_start with `start`, which it then owns. A
// would-block refusal has kind WouldBlock.
IoResult<std::uintptr_t> start_native_thread(ThreadStart* start, std::size_t stack_size);
// Platform: the name the system shows for the calling thread.
void name_native_thread(const std::string& name);
void join_native_thread(std::uintptr_t thread);
void detach_native_thread(std::uintptr_t thread);

}  // namespace runner
