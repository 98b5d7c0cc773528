// Finding a run's processes outside its job again, by the mark they inherit. The system's own
// handle table would name which processes hold a run's pipe, but Wine leaves the kernel object of
// each entry empty and recent Windows hides it from a process without the debug privilege, so the
// processes are found by what the tool handed down: its environment, read from the process's
// parameter block.
#include "platform/windows_h.hpp"

#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cwctype>
#include <string>
#include <vector>

#include "process/outside_jobs.hpp"

namespace golden {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::u16string_view marker_name = u"GOLDEN_VORNIK_SUITE";

std::uint64_t ticks(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// When `process` started, in the system's 100 ns ticks; 0 when it cannot be asked.
std::uint64_t started(HANDLE process) {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return 0;
    return ticks(created);
}

std::uint64_t suite_started() {
    static const std::uint64_t at = started(GetCurrentProcess());
    return at;
}

// This suite's mark: its process id and start time, which no other process shares.
const std::u16string& marker_value() {
    static const std::u16string value = [] {
        const std::string text = std::to_string(GetCurrentProcessId()) + "." + std::to_string(suite_started());
        return std::u16string(text.begin(), text.end());
    }();
    return value;
}

// Ordinal, as the system compares environment names.
bool same_name(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return std::towupper(x) == std::towupper(y);
           });
}

// The parts of the system's process records read here, where x86-64 Windows has kept them since
// Vista (and Wine keeps them too); our own declarations, reached through ntdll by name.
struct BasicInformation {
    LONG exit_status;
    void* environment_block;  // the process environment block
    ULONG_PTR affinity;
    LONG priority;
    ULONG_PTR id;
    ULONG_PTR parent_id;
};
constexpr std::size_t parameters_at = 0x20;        // in the process environment block
constexpr std::size_t environment_at = 0x80;       // in the process parameters
constexpr std::size_t environment_size_at = 0x3F0;  // in the process parameters, Vista and later
// More than any environment the system lets a process have is not read.
constexpr std::size_t most_environment = 1 << 20;

using QueryProcess = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);

QueryProcess query_process() {
    static const auto query = reinterpret_cast<QueryProcess>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    return query;
}

template <typename T>
bool read_at(HANDLE process, const void* address, T& value) {
    SIZE_T got = 0;
    return ReadProcessMemory(process, address, &value, sizeof value, &got) && got == sizeof value;
}

// The environment of `process`, entries each ended by a null; empty when it cannot be read.
std::u16string environment_of(HANDLE process) {
    const QueryProcess query = query_process();
    BasicInformation basic{};
    ULONG length = 0;
    if (query == nullptr || query(process, 0, &basic, sizeof basic, &length) != 0 || basic.environment_block == nullptr) {
        return {};
    }
    const auto* const block = static_cast<const char*>(basic.environment_block);
    const char* parameters = nullptr;
    if (!read_at(process, block + parameters_at, parameters) || parameters == nullptr) return {};
    const char* environment = nullptr;
    ULONG_PTR size = 0;
    if (!read_at(process, parameters + environment_at, environment) || environment == nullptr) return {};
    // The size where the system keeps it, else up to the end of the memory it lies in.
    if (!read_at(process, parameters + environment_size_at, size) || size == 0 || size > most_environment) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQueryEx(process, environment, &region, sizeof region) == 0) return {};
        size = static_cast<ULONG_PTR>(static_cast<const char*>(region.BaseAddress) + region.RegionSize - environment);
        size = std::min<ULONG_PTR>(size, most_environment);
    }
    std::u16string text(size / sizeof(char16_t), u'\0');
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, environment, text.data(), text.size() * sizeof(char16_t), &got)) return {};
    text.resize(got / sizeof(char16_t));
    // Up to the empty entry that ends the block.
    if (const std::size_t end = text.find(std::u16string_view{u"\0\0", 2}); end != std::u16string::npos) {
        text.resize(end + 1);
    }
    return text;
}

// The value of `name` in `environment`, entries ended by a null.
std::optional<std::u16string_view> value_of(std::u16string_view environment, std::u16string_view name) {
    while (!environment.empty()) {
        const std::size_t end = std::min(environment.find(u'\0'), environment.size());
        const std::u16string_view entry = environment.substr(0, end);
        // Entries such as "=C:=C:\dir" begin with "=".
        const std::size_t split = entry.find(u'=', 1);
        if (split != std::u16string_view::npos && same_name(entry.substr(0, split), name)) return entry.substr(split + 1);
        environment.remove_prefix(std::min(end + 1, environment.size()));
    }
    return std::nullopt;
}

// The live processes, other than this one, that started after this suite and carry its mark, with
// `home` as HOME when one is given; each held open, so that its id names no other process while
// we stop it.
std::vector<HANDLE> find_marked(std::optional<std::u16string_view> home) {
    std::vector<HANDLE> found;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self || entry.th32ProcessID == 0) continue;
        const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE,
                                           FALSE, entry.th32ProcessID);
        if (process == nullptr) continue;
        DWORD code = 0;
        bool ours = started(process) >= suite_started() && GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
        if (ours) {
            const std::u16string environment = environment_of(process);
            const auto mark = value_of(environment, marker_name);
            ours = mark && *mark == marker_value();
            if (ours && home) {
                const auto given = value_of(environment, u"HOME");
                ours = given && *given == *home;
            }
        }
        if (ours) {
            found.push_back(process);
        } else {
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
    return found;
}

}  // namespace

std::optional<std::pair<std::string, runner::NativeText>> outside_job_marker() {
    const std::u16string& value = marker_value();
    return std::pair{std::string{marker_name.begin(), marker_name.end()},
                     runner::NativeText{reinterpret_cast<const wchar_t*>(value.data()), value.size()}};
}

void stop_outside_jobs(std::optional<runner::NativeView> home) {
    std::optional<std::u16string_view> wanted;
    if (home) wanted = runner::as_utf16(home->data(), home->size());
    // What a round stops may have started more of the same just before; a bound keeps a process
    // that starts others without end from holding us.
    for (int round = 0; round < 8; ++round) {
        const std::vector<HANDLE> found = find_marked(wanted);
        if (found.empty()) return;
        for (const HANDLE process : found) TerminateProcess(process, 1);
        // A terminated process ends at once unless it waits in the kernel; give that a bound too.
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(1);
        for (const HANDLE process : found) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count();
            WaitForSingleObject(process, static_cast<DWORD>(std::max<long long>(left, 0)));
            CloseHandle(process);
        }
    }
}

}  // namespace golden
