// Named operating-system threads with a chosen stack size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/io_error.hpp"

namespace runner {

// Owns one running thread; joins it when dropped.
class OsThread {
public:
    // Starts `work` on a new thread named `name`: the operating system's name (shortened to what
    // the system allows) and the full name that `thread_name()` reports on it. An exception that
    // leaves `work` ends the thread quietly and is reported by `join()`. A would-block refusal
    // has kind WouldBlock.
    static IoResult<OsThread> spawn(const std::string& name, std::size_t stack_size,
                                    std::function<void()> work);

    OsThread(OsThread&&) noexcept;
    OsThread& operator=(OsThread&&) noexcept;
    ~OsThread();

    // Waits for the thread; true when `work` ended by an exception.
    bool join();
    // Lets the thread run on unowned; it must only touch state it shares ownership of.
    void detach();

private:
    struct Handle;
    explicit OsThread(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

// The name failure texts show for the calling thread: its full name when OsThread started it,
// "main" once the runner named the main thread so, "<unnamed>" otherwise.
void set_thread_name(std::string name);
const std::string& thread_name();

// The operating system's id of the calling thread.
std::uint64_t current_thread_id();
// Logical processors, or 0 when the system does not say.
std::size_t processor_count();

}  // namespace runner
