// A fresh directory under the system's temporary directory, removed with its contents.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace unit {

class ScratchDir {
public:
    explicit ScratchDir(std::string_view prefix = "golden-unit-") {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                (std::string{prefix} + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Whether `dir` holds nothing but files a sanitizer's runtime in an instrumented stand-in names
// after its process ("tsan.rodata.PID": made and unlinked as it starts, left when a stop kills it
// in between). What a run leaves of its own, homes and records, is never among them.
inline bool nothing_left(const std::filesystem::path& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.path().filename().string().starts_with("tsan.rodata.")) return false;
    }
    return true;
}

}  // namespace unit
