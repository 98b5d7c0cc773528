#include "platform/windows_h.hpp"

#include "process/process_group.hpp"

namespace golden {

using runner::IoError;
using runner::IoResult;
using runner::IoStatus;

namespace {

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

void ProcessGroup::prepare_platform() {
    // Children inherit the error mode: a tool that crashes ends at once instead of waiting for a
    // crash dialog, a debugger or a "no disk" box that nobody at a build server will answer.
    static const bool quiet_errors = [] {
        SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
        return true;
    }();
    (void)quiet_errors;
}

// A job per run: closing it ends whatever of the run still lives, even if we end abruptly.
IoStatus ProcessGroup::open_locked() {
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return IoError::last_os_error();
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // A process of the job that crashes ends at once, whatever error mode it set for itself.
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        const IoError error = IoError::last_os_error();
        CloseHandle(job);
        return error;
    }
    native_ = reinterpret_cast<std::intptr_t>(job);
    return {};
}

void ProcessGroup::lead_locked(std::intptr_t) {}

IoResult<ExitStatus> ProcessGroup::wait_leader(std::intptr_t leader) {
    if (WaitForSingleObject(native(leader), INFINITE) == WAIT_FAILED) return IoError::last_os_error();
    DWORD code = 0;
    if (!GetExitCodeProcess(native(leader), &code)) return IoError::last_os_error();
    // A crash (0xC0000005) or another failure status the system ended it with is no exit code,
    // as a signal is none on POSIX: nothing to compare with or bless as the tool's answer.
    if (is_system_failure_status(code)) return ExitStatus{.code = std::nullopt, .signal = std::nullopt, .system_status = code};
    // Windows exit codes are 32-bit; a program's own negative ones read as negative.
    return ExitStatus{.code = static_cast<std::int32_t>(code), .signal = std::nullopt};
}

// Windows has no request to end: both stages end the job's processes at once.
void ProcessGroup::signal_locked(runner::StopStage) { TerminateJobObject(native(native_), 1); }

bool ProcessGroup::reap_locked() {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(native(native_), JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr)) {
        // A job that cannot be asked about is ended before it counts as gone: nothing of it may
        // outlive a run on the strength of a failed query.
        TerminateJobObject(native(native_), 1);
    } else if (accounting.ActiveProcesses > 0) {
        return true;
    }
    gone_ = true;
    return false;
}

void ProcessGroup::close_native() noexcept {
    if (native_ != -1) CloseHandle(native(native_));
}

void ProcessGroup::wait_for_change() { Sleep(5); }

std::optional<std::uint64_t> pipe_identity(std::intptr_t) { return std::nullopt; }

}  // namespace golden
