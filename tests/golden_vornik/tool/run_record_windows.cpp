#include "platform/windows_h.hpp"

#include "platform/directory_search_windows.hpp"
#include "platform/files.hpp"
#include "platform/long_path_windows.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "tool/run_record.hpp"
#include "tool/sandbox_home.hpp"

namespace golden {
namespace {

using runner::IoError;
using runner::IoResult;
using runner::IoStatus;

// Past this a record is not one of ours: a run notes a few lines per test.
constexpr LONGLONG largest_record = LONGLONG{64} << 20;

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Marks the file to go when its last handle closes: ours, which holds it alone.
void delete_on_close(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    (void)SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

std::optional<std::string> read_all(HANDLE file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart > largest_record) return std::nullopt;
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        DWORD got = 0;
        if (!ReadFile(file, text.data() + filled, static_cast<DWORD>(text.size() - filled), &got, nullptr)) {
            return std::nullopt;
        }
        if (got == 0) break;
        filled += got;
    }
    text.resize(filled);
    return text;
}

}  // namespace

IoResult<RunRecord> RunRecord::create(const std::filesystem::path& dir, std::string_view first_line) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path named = dir / (std::string{record_prefix} + temp_name().substr(4));
        // Shared for reading only: while this run lives, no other can write, take or delete it.
        const HANDLE file = CreateFileW(runner::long_path(named).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                        FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return IoError::at_path(IoError::os(static_cast<int>(error)), named);
        }
        if (IoStatus written = runner::write_all(reinterpret_cast<std::intptr_t>(file), first_line); !written) {
            delete_on_close(file);
            CloseHandle(file);
            return written.error();
        }
        return RunRecord{named, reinterpret_cast<std::intptr_t>(file)};
    }
    return IoError::with_message(runner::ErrorKind::AlreadyExists, "no free name for a run record");
}

IoStatus RunRecord::append(std::string_view line) { return runner::write_all(handle_, line); }

void RunRecord::remove() noexcept {
    if (handle_ == -1) return;
    delete_on_close(native(handle_));
    close();
}

void RunRecord::close() noexcept {
    if (handle_ != -1) CloseHandle(native(std::exchange(handle_, -1)));
}

void AbandonedRecord::remove() noexcept {
    if (handle_ == -1) return;
    delete_on_close(native(handle_));
    close();
}

void AbandonedRecord::close() noexcept {
    if (handle_ != -1) CloseHandle(native(std::exchange(handle_, -1)));
}

std::vector<AbandonedRecord> take_abandoned_records(const std::filesystem::path& dir) {
    std::vector<AbandonedRecord> taken;
    WIN32_FIND_DATAW found{};
    runner::DirectorySearch search{runner::long_path(dir / (std::string{record_prefix} + '*')), found};
    if (!search.started()) return taken;
    do {
        const std::filesystem::path name{found.cFileName};
        if (!is_record_name(runner::path_utf8(name))) continue;
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
        const std::filesystem::path path = dir / name;
        // Refused while the run that made it holds it; taken alone, so no other run takes it too.
        const HANDLE file = CreateFileW(runner::long_path(path).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        BY_HANDLE_FILE_INFORMATION info{};
        std::optional<std::string> text;
        if (GetFileInformationByHandle(file, &info) &&
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
            text = read_all(file);
        }
        if (!text) {
            CloseHandle(file);
            continue;
        }
        taken.emplace_back(path, reinterpret_cast<std::intptr_t>(file), std::move(*text));
    } while (search.next(found));
    return taken;
}

bool own_directory(const std::filesystem::path& path) {
    // The per-user temporary directory keeps other users out; what is left to check is that no
    // link stands in the home's place.
    const DWORD attributes = GetFileAttributesW(runner::long_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Windows counts its starts; the count names the boot. None where it is not kept (Wine).
std::optional<std::string> boot_id() {
    DWORD count = 0;
    DWORD size = sizeof count;
    if (RegGetValueW(HKEY_LOCAL_MACHINE,
                     L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management\\PrefetchParameters",
                     L"BootId", RRF_RT_REG_DWORD, nullptr, &count, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return "windows-" + std::to_string(count);
}

}  // namespace golden
