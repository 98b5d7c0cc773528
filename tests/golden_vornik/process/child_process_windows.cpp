#include "platform/windows_h.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <cwctype>
#include <functional>
#include <vector>

#include "process/child_environment.hpp"
#include "process/child_process.hpp"
#include "process/child_start.hpp"
#include "process/outside_jobs.hpp"

namespace golden {

const std::string_view executable_extension = ".exe";

namespace {

using runner::as_utf16;
using runner::as_wide;

// Native text as the UTF-16 the wide calls take, unconverted: an unpaired surrogate stays.
std::u16string_view utf16_of(runner::NativeView text) { return as_utf16(text.data(), text.size()); }

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t opaque(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// Environment names on Windows compare without regard to case; ordinal upper-casing is what the
// system itself uses for them.
std::u16string upper(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& unit : out) unit = static_cast<char16_t>(std::towupper(unit));
    return out;
}

// The child's environment block: its entries sorted by upper-cased name as CreateProcessW
// expects, each ended by a null, the block by one more.
std::u16string environment_block(std::vector<std::u16string_view> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return upper(a.substr(0, a.find(u'=', 1))) < upper(b.substr(0, b.find(u'=', 1)));
    });
    std::u16string block;
    for (const auto& entry : entries) block.append(entry).push_back(u'\0');
    if (entries.empty()) block.push_back(u'\0');
    block.push_back(u'\0');
    return block;
}

// Appends `arg` so that the C runtime's command-line splitting gives it back unchanged:
// quotes around it when it is empty or holds white space or quotes, and backslashes doubled
// only where they precede a quote.
void append_quoted(std::u16string& line, std::u16string_view arg) {
    const bool plain = !arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string_view::npos;
    if (plain) {
        line.append(arg);
        return;
    }
    line.push_back(u'"');
    std::size_t backslashes = 0;
    for (const char16_t unit : arg) {
        if (unit == u'\\') {
            ++backslashes;
            continue;
        }
        if (unit == u'"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, u'\\');
        line.push_back(unit);
        backslashes = 0;
    }
    line.append(backslashes * 2, u'\\');
    line.push_back(u'"');
}

bool is_file(const std::u16string& path) {
    const DWORD attributes = GetFileAttributesW(as_wide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A list of handles a child inherits, and nothing else: a child started by another thread at the
// same moment, or a process our tool leaves behind, never holds our pipe ends or our own
// standard streams.
class InheritedHandles {
public:
    explicit InheritedHandles(std::span<const HANDLE> handles) : handles_(handles.begin(), handles.end()) {}
    ~InheritedHandles() {
        if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    IoResult<LPPROC_THREAD_ATTRIBUTE_LIST> list() {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        if (size == 0) return IoError::last_os_error();
        storage_.resize(size);
        auto* const list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return IoError::last_os_error();
        list_ = list;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            return IoError::last_os_error();
        }
        return list;
    }

private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

// A process outside the run's job (one the tool started with another process named as its
// parent, which takes that parent's job) can hold a run's pipe past the job's end: the reads wait
// on an event beside their pipe, and a stop gives them up.
ReadStop::ReadStop() : wake_(opaque(CreateEventW(nullptr, TRUE, FALSE, nullptr))) {}
ReadStop::~ReadStop() = default;

void ReadStop::stop() {
    stopped_.store(true, std::memory_order_release);
    const std::lock_guard hold(mutex_);
    if (wake_) SetEvent(native(wake_.get()));
}

namespace {

// Once a read is asked to stop: what is already in the pipe, up to one pipe's worth, is still
// taken; past that, or when the pipe is empty and still held, the read ends and says it gave up
// on a live writer. A writer that the stop ended may take a moment to let its end go.
IoResult<std::size_t> read_after_stop(HANDLE pipe, HANDLE done, std::span<char> room, std::size_t& taken,
                                      const ReadStop& stop);

// One overlapped read into `room`, completing on the event `done`; a stop, when given, cancels
// it. 0 at the end of the stream. `cancelled` is set when the stop came first and nothing was read.
IoResult<std::size_t> overlapped_read(HANDLE pipe, HANDLE done, std::span<char> room, HANDLE stop_event, bool& cancelled) {
    cancelled = false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done;
    ResetEvent(overlapped.hEvent);
    const auto size = static_cast<DWORD>(std::min<std::size_t>(room.size(), 1u << 30));
    DWORD got = 0;
    if (!ReadFile(pipe, room.data(), size, nullptr, &overlapped)) {
        const DWORD error = GetLastError();
        // The writers closing their ends is how a pipe says end of stream.
        if (error == ERROR_BROKEN_PIPE) return std::size_t{0};
        if (error != ERROR_IO_PENDING) return IoError::os(static_cast<int>(error));
        if (stop_event != nullptr) {
            const HANDLE waits[2] = {overlapped.hEvent, stop_event};
            // The read first: data that came with the stop is still taken.
            const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            if (woke == WAIT_OBJECT_0 + 1) CancelIoEx(pipe, &overlapped);
        }
    }
    if (!GetOverlappedResult(pipe, &overlapped, &got, TRUE)) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE) return std::size_t{0};
        if (error == ERROR_OPERATION_ABORTED) {
            cancelled = true;
            return std::size_t{0};
        }
        return IoError::os(static_cast<int>(error));
    }
    return std::size_t{got};
}

// Whether every writer has let its end of `pipe` go; waits a little for writers being ended.
bool writers_gone(HANDLE pipe, DWORD& waiting) {
    for (int look = 0;; ++look) {
        waiting = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) return GetLastError() == ERROR_BROKEN_PIPE;
        if (waiting > 0 || look == 20) return false;
        Sleep(10);
    }
}

IoResult<std::size_t> read_after_stop(HANDLE pipe, HANDLE done, std::span<char> room, std::size_t& taken,
                                      const ReadStop& stop) {
    constexpr std::size_t most = 64 * 1024;
    DWORD waiting = 0;
    if (writers_gone(pipe, waiting)) {
        if (waiting == 0) return std::size_t{0};
    } else if (waiting == 0 || taken >= most) {
        stop.note_abandoned();
        return std::size_t{0};
    }
    if (taken >= most) return std::size_t{0};
    // Bytes are waiting: the read completes at once.
    bool cancelled = false;
    const std::size_t want = std::min({room.size(), std::size_t{waiting}, most - taken});
    IoResult<std::size_t> got = overlapped_read(pipe, done, room.first(want), nullptr, cancelled);
    if (got) taken += *got;
    return got;
}

}  // namespace

IoResult<std::size_t> PipeEnd::read_some(std::span<char> room, const ReadStop& stop) {
    const HANDLE pipe = native(handle());
    // One event per pipe: a pipe is read by one thread, one read at a time.
    if (!read_event_) read_event_ = runner::OwnedHandle{opaque(CreateEventW(nullptr, TRUE, FALSE, nullptr))};
    if (!read_event_) return IoError::last_os_error();
    const HANDLE done = native(read_event_.get());
    if (stop.stopped()) return read_after_stop(pipe, done, room, read_after_stop_, stop);
    bool cancelled = false;
    HANDLE wake = native(stop.handle());
    if (wake == INVALID_HANDLE_VALUE) wake = nullptr;
    IoResult<std::size_t> got = overlapped_read(pipe, done, room, wake, cancelled);
    if (got && cancelled) return read_after_stop(pipe, done, room, read_after_stop_, stop);
    return got;
}

namespace {

// Our reading end of a child's output: a named pipe opened for overlapped reads, which a stop can
// cancel (an anonymous pipe's reads cannot be). The child's end is an ordinary synchronous one.
// The name is this process's and a counter's; the first-instance flag refuses one made before us.
IoStatus output_pipe(runner::OwnedHandle& child_end, PipeEnd& our_end, SECURITY_ATTRIBUTES& inheritable) {
    static std::atomic<unsigned long> made{0};
    const std::wstring name = L"\\\\.\\pipe\\golden-vornik-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(made.fetch_add(1)) + L"-" + std::to_wstring(GetTickCount64());
    const HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                           64 * 1024, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) return IoError::last_os_error();
    our_end = PipeEnd{opaque(server)};
    const HANDLE client = CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &inheritable, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (client == INVALID_HANDLE_VALUE) return IoError::last_os_error();
    child_end = runner::OwnedHandle{opaque(client)};
    return {};
}

}  // namespace

void ChildProcess::release_handle(std::intptr_t handle) { CloseHandle(native(handle)); }

bool same_env_name(runner::NativeView a, runner::NativeView b) {
    return a.size() == b.size() && upper(utf16_of(a)) == upper(utf16_of(b));
}

// Entries such as "=C:=C:\dir" begin with "=".
runner::NativeView env_entry_name(runner::NativeView entry) { return entry.substr(0, entry.find(L'=', 1)); }

std::vector<runner::NativeText> inherited_environment() {
    std::vector<runner::NativeText> entries;
    if (wchar_t* const inherited = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = inherited; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            entries.emplace_back(entry);
        }
        FreeEnvironmentStringsW(inherited);
    }
    return entries;
}

bool has_directory_part(runner::NativeView program) { return program.find_first_of(L"/\\:") != runner::NativeView::npos; }

// Looks for `name`, given ".exe" when it has no extension, in each directory of the search path.
std::optional<runner::NativeText> find_program(runner::NativeView program, std::optional<runner::NativeText> overridden) {
    std::u16string search_path;
    if (overridden) {
        search_path = utf16_of(*overridden);
    } else {
        std::u16string value(32768, u'\0');
        const DWORD length = GetEnvironmentVariableW(L"PATH", as_wide(value), static_cast<DWORD>(value.size()));
        value.resize(length < value.size() ? length : 0);
        search_path = std::move(value);
    }
    std::u16string name{utf16_of(program)};
    if (name.find(u'.') == std::u16string::npos) name += u".exe";
    const std::optional<std::u16string> found =
        find_on_path(std::u16string_view{search_path}, u';', [&](std::u16string_view entry) -> std::optional<std::u16string> {
            std::u16string dir{entry};
            // Entries may be quoted to hold a ";".
            dir.erase(std::remove(dir.begin(), dir.end(), u'"'), dir.end());
            if (dir.empty()) return std::nullopt;
            if (dir.back() != u'\\' && dir.back() != u'/') dir.push_back(u'\\');
            std::u16string candidate = dir + name;
            if (is_file(candidate)) return candidate;
            return std::nullopt;
        });
    if (!found) return std::nullopt;
    return runner::NativeText{as_wide(*found), found->size()};
}

IoStatus make_child_pipes(ChildPipes& pipes) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    {
        // Standard input is the one the child reads; the other two it writes.
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return IoError::last_os_error();
        pipes.child[0] = runner::OwnedHandle{opaque(read_end)};
        pipes.ours[0] = PipeEnd{opaque(write_end)};
        // Our end inheritable, a process started at the same moment by another test could hold it.
        if (!SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0)) return IoError::last_os_error();
    }
    for (int stream = 1; stream < 3; ++stream) {
        if (IoStatus made = output_pipe(pipes.child[stream], pipes.ours[stream], inheritable); !made) return made.error();
    }
    return {};
}

namespace {

// What CreateProcessW takes, the handle list pointing into the pipes it was made from.
struct Spawning {
    explicit Spawning(std::span<const HANDLE> handles) : inherited(handles) {}
    std::u16string command_line;
    std::u16string environment;
    InheritedHandles inherited;
    STARTUPINFOEXW startup{};
};

}  // namespace

IoResult<ProcessGroup::Spawn> prepare_spawn(const ChildCommand& command, const ChildPipes& pipes) {
    const HANDLE child_handles[3] = {native(pipes.child[0].get()), native(pipes.child[1].get()),
                                     native(pipes.child[2].get())};
    auto spawning = std::make_shared<Spawning>(child_handles);
    spawning->command_line = u'"' + std::u16string{utf16_of(command.given)} + u'"';
    for (const auto& arg : command.args) {
        spawning->command_line.push_back(u' ');
        append_quoted(spawning->command_line, utf16_of(arg));
    }
    std::vector<std::u16string_view> entries;
    entries.reserve(command.environment.size());
    // Every process of the run carries the suite's mark, over any inherited one: a process the
    // tool starts outside the run's job inherits it and is still known as ours (outside_jobs.hpp).
    const auto mark = outside_job_marker();
    const runner::NativeText mark_name = mark ? runner::native_text(mark->first) : runner::NativeText{};
    const runner::NativeText mark_entry = mark ? mark_name + L"=" + mark->second : runner::NativeText{};
    for (const auto& entry : command.environment) {
        if (!mark || !same_env_name(env_entry_name(entry), mark_name)) entries.push_back(utf16_of(entry));
    }
    if (mark) entries.push_back(utf16_of(mark_entry));
    spawning->environment = environment_block(std::move(entries));

    IoResult<LPPROC_THREAD_ATTRIBUTE_LIST> attributes = spawning->inherited.list();
    if (!attributes) return attributes.error();
    STARTUPINFOEXW& startup = spawning->startup;
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_handles[0];
    startup.StartupInfo.hStdOutput = child_handles[1];
    startup.StartupInfo.hStdError = child_handles[2];
    startup.lpAttributeList = *attributes;

    const std::wstring* const resolved = &command.resolved;
    // Suspended until it is in the run's job, so that nothing it starts escapes the job.
    return ProcessGroup::Spawn{[spawning, resolved](std::intptr_t job, const std::function<void(std::intptr_t)>& lead)
                                   -> IoResult<std::intptr_t> {
        PROCESS_INFORMATION created{};
        if (!CreateProcessW(resolved->c_str(), as_wide(spawning->command_line), nullptr, nullptr, TRUE,
                            CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT,
                            as_wide(spawning->environment), nullptr, &spawning->startup.StartupInfo, &created)) {
            return IoError::last_os_error();
        }
        const runner::OwnedHandle thread{opaque(created.hThread)};
        const auto give_up = [&] {
            const IoError error = IoError::last_os_error();
            TerminateProcess(created.hProcess, 1);
            CloseHandle(created.hProcess);
            return error;
        };
        if (!AssignProcessToJobObject(native(job), created.hProcess)) return give_up();
        lead(opaque(created.hProcess));
        // A child left suspended would be waited for without end.
        if (ResumeThread(native(thread.get())) == static_cast<DWORD>(-1)) return give_up();
        return opaque(created.hProcess);
    }};
}

}  // namespace golden
