// A fresh per-test home directory under the system's temporary directory, holding the
// coding-assistant host's settings file, and removed with everything in it when dropped.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "io_error.hpp"

namespace golden {

class SandboxHome {
public:
    explicit SandboxHome(std::filesystem::path path) : path_(std::move(path)) {}
    ~SandboxHome();
    SandboxHome(SandboxHome&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    SandboxHome& operator=(SandboxHome&& other) noexcept;
    SandboxHome(const SandboxHome&) = delete;
    SandboxHome& operator=(const SandboxHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;  // empty once moved from
};

// Creates a home with `.claude/settings.json`; every error raises an unwrap failure.
SandboxHome sandbox_home();

// The pieces of `sandbox_home`, exposed for tests.

// ".tmp" and 6 characters drawn from the calling thread's generator.
std::string temp_name();
// A new uniquely named directory inside `parent`, after up to 65536 attempts.
runner::IoResult<std::filesystem::path> create_unique_dir(const std::filesystem::path& parent);
// The settings text naming `tool` (already in slash form) as the tool and its live mode.
std::string settings_text(std::string_view tool);

}  // namespace golden
