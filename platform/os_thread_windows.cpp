#include "platform/os_thread_native.hpp"
#include "platform/windows_h.hpp"

namespace runner {
namespace {

DWORD WINAPI run_started_thread(void* raw) {
    run_thread_start(std::unique_ptr<ThreadStart>(static_cast<ThreadStart*>(raw)));
    return 0;
}

// Windows has no "try again" code for threads: running out of memory or address space for a
// stack, or the thread limit, is its way of saying so.
bool is_would_block(DWORD code) {
    return code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY ||
           code == ERROR_COMMITMENT_LIMIT || code == ERROR_MAX_THRDS_REACHED;
}

}  // namespace

IoResult<std::uintptr_t> start_native_thread(ThreadStart* start, std::size_t stack_size) {
    // The size reserves address space only; pages are committed as the stack grows.
    const HANDLE thread = CreateThread(nullptr, stack_size, &run_started_thread, start,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        const DWORD code = GetLastError();
        const IoError error = IoError::os(static_cast<int>(code));
        if (is_would_block(code)) return IoError::custom(ErrorKind::WouldBlock, error.debug(), error.display());
        return error;
    }
    return reinterpret_cast<std::uintptr_t>(thread);
}

// SetThreadDescription exists from Windows 10 1607 on (and not in every Wine); without it the
// debugger simply shows no name.
void name_native_thread(const std::string& name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, const wchar_t*);
    static const auto set_description = [] {
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        const FARPROC found = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
        // Through void(*)() so the compiler accepts the change of signature.
        return reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(found));
    }();
    if (set_description) (void)set_description(GetCurrentThread(), as_wide(utf8_to_utf16(name)));
}

void join_native_thread(std::uintptr_t thread) {
    const auto handle = reinterpret_cast<HANDLE>(thread);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
}

void detach_native_thread(std::uintptr_t thread) { CloseHandle(reinterpret_cast<HANDLE>(thread)); }

std::uint64_t current_thread_id() { return GetCurrentThreadId(); }

std::size_t processor_count() { return GetActiveProcessorCount(ALL_PROCESSOR_GROUPS); }

}  // namespace runner
