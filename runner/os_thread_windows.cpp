#include "failure_hook.hpp"
#include "os_thread.hpp"
#include "windows_h.hpp"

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

// SetThreadDescription exists from Windows 10 1607 on (and not in every Wine); without it the
// debugger simply shows no name.
void name_os_thread(const std::string& name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, const wchar_t*);
    static const auto set_description = [] {
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        const FARPROC found = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
        // Through void(*)() so the compiler accepts the change of signature.
        return reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(found));
    }();
    if (set_description) (void)set_description(GetCurrentThread(), as_wide(utf8_to_utf16(name)));
}

DWORD WINAPI run_started_thread(void* raw) {
    const std::unique_ptr<Start> start(static_cast<Start*>(raw));
    name_os_thread(start->name);
    set_thread_name(start->name);
    try {
        start->work();
    } catch (...) {
        start->ending->by_exception = true;
    }
    return 0;
}

// Windows has no "try again" code for threads: running out of memory or address space for a
// stack, or the thread limit, is its way of saying so.
bool is_would_block(DWORD code) {
    return code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY ||
           code == ERROR_COMMITMENT_LIMIT || code == ERROR_MAX_THRDS_REACHED;
}

}  // namespace

struct OsThread::Handle {
    HANDLE thread;
    std::shared_ptr<Ending> ending;
};

IoResult<OsThread> OsThread::spawn(const std::string& name, std::size_t stack_size,
                                   std::function<void()> work) {
    auto ending = std::make_shared<Ending>();
    auto start = std::make_unique<Start>(Start{name, std::move(work), ending});
    // The size reserves address space only; pages are committed as the stack grows.
    const HANDLE thread = CreateThread(nullptr, stack_size, &run_started_thread, start.get(),
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        const DWORD code = GetLastError();
        const IoError error = IoError::os(static_cast<int>(code));
        if (is_would_block(code)) return IoError::custom(ErrorKind::WouldBlock, error.debug(), error.display());
        return error;
    }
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
    WaitForSingleObject(handle_->thread, INFINITE);
    CloseHandle(handle_->thread);
    const bool by_exception = handle_->ending->by_exception;
    handle_.reset();
    return by_exception;
}

void OsThread::detach() {
    if (!handle_) return;
    CloseHandle(handle_->thread);
    handle_.reset();
}

std::uint64_t current_thread_id() { return GetCurrentThreadId(); }

std::size_t processor_count() { return GetActiveProcessorCount(ALL_PROCESSOR_GROUPS); }

}  // namespace runner
