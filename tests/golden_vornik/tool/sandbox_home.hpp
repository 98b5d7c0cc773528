// A fresh per-test home directory under the system's temporary directory, holding the
// coding-assistant host's settings file, and removed with everything in it when dropped.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/io_error.hpp"
#include "runner/source_location.hpp"
#include "tool/process_keeper.hpp"
#include "tool/random_name.hpp"

namespace golden {

// The homes made by `sandbox_home` that still exist, a part of the suite's scope
// (process/suite_part.hpp): a stop of the whole run removes those whose tests it gave up on.
class LiveHomes;
std::shared_ptr<LiveHomes> make_live_homes();

// Owns the home and the tool runs made in it (`tool_command(home)`): what they leave running is
// stopped before the home is removed.
class SandboxHome {
public:
    explicit SandboxHome(std::filesystem::path path);
    ~SandboxHome();
    SandboxHome(SandboxHome&& other) noexcept
        : path_(std::exchange(other.path_, {})), runs_(std::move(other.runs_)), homes_(std::move(other.homes_)) {}
    SandboxHome& operator=(SandboxHome&& other) noexcept;
    SandboxHome(const SandboxHome&) = delete;
    SandboxHome& operator=(const SandboxHome&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::shared_ptr<ProcessKeeper>& runs() const { return runs_; }

private:
    void release() noexcept;

    std::filesystem::path path_;  // empty once moved from
    std::shared_ptr<ProcessKeeper> runs_;
    // Held shared, so that a body given up on by a stopped run removes its home safely.
    std::shared_ptr<LiveHomes> homes_;
};

// Why `sandbox_home` made no home: the error, and where the step that met it stands.
struct HomeError {
    runner::IoError error;
    runner::SourceLocation step;
};
using HomeResult = std::variant<SandboxHome, HomeError>;

// Creates a home with `.claude/settings.json`, or gives the first error; a half-made home is
// removed on the way out.
HomeResult sandbox_home();

// The pieces of `sandbox_home`, exposed for tests.

// The settings text naming `tool` (already in slash form) as the tool and its live mode.
std::string settings_text(std::string_view tool);

}  // namespace golden
