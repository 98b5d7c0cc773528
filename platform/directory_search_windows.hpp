// A directory search (FindFirstFileW) and its handle, closed however the scope ends. For the
// Windows platform files only, like the header it includes.
#pragma once

#include <string>

#include "platform/windows_h.hpp"

namespace runner {

class DirectorySearch {
public:
    // Starts the search for `pattern`; `found` holds the first match.
    DirectorySearch(const std::wstring& pattern, WIN32_FIND_DATAW& found)
        : handle_(FindFirstFileW(pattern.c_str(), &found)) {}
    ~DirectorySearch() {
        if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
    }
    DirectorySearch(const DirectorySearch&) = delete;
    DirectorySearch& operator=(const DirectorySearch&) = delete;

    // False when nothing matched, or the search could not start (GetLastError says which).
    bool started() const { return handle_ != INVALID_HANDLE_VALUE; }
    // The next match into `found`; false at the end.
    bool next(WIN32_FIND_DATAW& found) { return FindNextFileW(handle_, &found) != 0; }

private:
    HANDLE handle_;
};

}  // namespace runner
