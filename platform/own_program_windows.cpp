#include "platform/own_program.hpp"

#include <string>

#include "platform/windows_h.hpp"

namespace runner {

std::optional<std::filesystem::path> own_program() {
    // The name is cut to the buffer without an error code of its own: grown until it fits.
    std::wstring name(MAX_PATH, L'\0');
    while (name.size() <= 32768) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return std::nullopt;
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path{name};
        }
        name.resize(name.size() * 2);
    }
    return std::nullopt;
}

}  // namespace runner
