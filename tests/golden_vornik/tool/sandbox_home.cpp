#include "tool/sandbox_home.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "process/process_group.hpp"
#include "process/suite_part.hpp"
#include "runner/console/terminal.hpp"
#include "runner/current_body.hpp"
#include "runner/run_stop.hpp"
#include "tool/leftover_runs.hpp"
#include "tool/random_name.hpp"
#include "tool/tool_location.hpp"

namespace golden {
namespace {

using runner::ErrorKind;
using runner::IoError;

// Removes a home; one that stays is named on standard error, never left silently, and the
// test's result stands as it is.
void remove_home(const std::filesystem::path& path) noexcept {
    if (path.empty()) return;
    const runner::IoStatus removed = runner::files::remove_tree(path);
    if (removed) {
        note_home_removed(path);
        return;
    }
    try {
        (void)runner::write_stderr(runner::current_test_name() + ": could not remove its home " +
                                   runner::path_debug(path) + ": " + removed.error().display() + '\n');
    } catch (...) {
        // No memory left to say it in.
    }
}

}  // namespace

// A stop of the whole run removes the homes whose tests it gave up on, once their processes are
// gone, since the process ends without waiting for those tests; no home is made after that.
class LiveHomes : public std::enable_shared_from_this<LiveHomes> {
public:
    // Makes a new home under `parent` and has `furnish` lay it out, noted outside it from the
    // moment it exists, so that a later run takes it back if this one is killed. The making runs
    // outside the lock, so that tests starting together do not queue on each other's file
    // system work; a stop waits for the makings under way, so it finds a home whole, with its
    // note, or not at all, and never sees one that furnishing would make anew after the stop
    // removed it.
    runner::IoResult<std::filesystem::path> create(const std::filesystem::path& parent,
                                                   const std::function<void(const std::filesystem::path&)>& furnish) {
        // The scope is made before the run; the homes join the stop of the run that makes the
        // first, outside their lock, since a stop takes the hooks' lock first and then theirs.
        std::call_once(joined_, [this] {
            on_stop_.emplace([this](runner::StopStage stage) {
                if (stage == runner::StopStage::release) release();
            });
        });
        {
            const std::lock_guard hold(mutex_);
            if (released_) return IoError::with_message(ErrorKind::Interrupted, "the run is stopping");
            ++creating_;
        }
        runner::IoResult<std::filesystem::path> made = IoError::kind_only(ErrorKind::Other);
        try {
            made = create_unique_dir(parent);
            if (made) {
                note_home(*made);
                furnish(*made);
            }
        } catch (...) {
            done_creating(made ? &*made : nullptr);
            throw;
        }
        done_creating(made ? &*made : nullptr);
        return made;
    }

    // Removes a home its test is done with, unless a stop has removed it already. The walk runs
    // outside the lock, so that one slow removal holds up no other test's home; a stop of the
    // whole run waits for it rather than ending the process halfway through it.
    void remove(const std::filesystem::path& path) {
        {
            const std::lock_guard hold(mutex_);
            if (live_.erase(path) == 0 && removed_.contains(path)) return;
            ++removing_;
        }
        remove_home(path);
        {
            const std::lock_guard hold(mutex_);
            --removing_;
        }
        removal_done_.notify_all();
    }

private:
    // Ends one making: `made`, if any, is live from here, under the lock, for a stop to find.
    void done_creating(const std::filesystem::path* made) {
        {
            const std::lock_guard hold(mutex_);
            --creating_;
            if (made != nullptr) live_.insert(*made);
        }
        creation_done_.notify_all();
    }

    void release() {
        // The processes of the runs go first: no process outlives its home.
        take_back_escaped(std::chrono::steady_clock::now() + std::chrono::milliseconds(250));
        std::unique_lock hold(mutex_);
        released_ = true;
        creation_done_.wait(hold, [this] { return creating_ == 0; });
        for (auto home = live_.begin(); home != live_.end();) {
            // One that cannot go now stays its test's, which names it when it fails again.
            if (!runner::files::remove_tree(*home)) {
                ++home;
                continue;
            }
            // The run's record goes with its last home: a stop leaves nothing behind.
            note_home_removed(*home);
            removed_.insert(*home);
            home = live_.erase(home);
        }
        removal_done_.wait(hold, [this] { return removing_ == 0; });
    }

    std::mutex mutex_;
    std::set<std::filesystem::path> live_;
    std::set<std::filesystem::path> removed_;
    bool released_ = false;
    int creating_ = 0;  // homes being made outside the lock
    int removing_ = 0;  // removals walking outside the lock
    std::condition_variable creation_done_;
    std::condition_variable removal_done_;
    std::once_flag joined_;
    // Last, so that it leaves the runner's hooks before anything a stop's release touches goes.
    std::optional<runner::StopHook> on_stop_;
};

std::shared_ptr<LiveHomes> make_live_homes() { return std::make_shared<LiveHomes>(); }

namespace {

std::shared_ptr<LiveHomes> live_homes() {
    LiveHomes* const homes = SuitePart<LiveHomes>::current();
    return homes != nullptr ? homes->shared_from_this() : nullptr;
}

}  // namespace

SandboxHome::SandboxHome(std::filesystem::path path)
    : path_(std::move(path)), runs_(std::make_shared<ProcessKeeper>(path_.native())), homes_(live_homes()) {}

SandboxHome::~SandboxHome() { release(); }

SandboxHome& SandboxHome::operator=(SandboxHome&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::exchange(other.path_, {});
        runs_ = std::move(other.runs_);
        homes_ = std::move(other.homes_);
    }
    return *this;
}

void SandboxHome::release() noexcept {
    // Whatever the home's tool runs left running goes first: no process outlives its home.
    if (runs_) runs_->stop();
    if (path_.empty()) return;
    if (!homes_) {
        remove_home(path_);
        return;
    }
    try {
        homes_->remove(path_);
    } catch (...) {
        // No memory for the record: the home is removed as ever.
        remove_home(path_);
    }
}

std::string settings_text(std::string_view tool) {
    // Paths may hold quotes or control characters; the settings file must stay valid JSON.
    const std::string value = runner::json_escape(tool);
    return R"({"env":{"VORNIK":")" + value + R"(","LIVE":")" + value + R"( live"},"hooks":{}})";
}

namespace {

// Lays `.claude/settings.json` holding `settings` into a new home; the first error, with the
// step that met it.
std::optional<HomeError> furnish(const std::filesystem::path& home, std::string_view settings) {
    using Step = runner::SourceLocation;
    const std::filesystem::path settings_dir = home / ".claude";
    if (const runner::IoStatus created = runner::files::create_directories(settings_dir); !created) {
        return HomeError{created.error(), Step::current()};
    }
    if (const runner::IoStatus written = runner::files::write_file(settings_dir / "settings.json", settings);
        !written) {
        return HomeError{written.error(), Step::current()};
    }
    return std::nullopt;
}

}  // namespace

HomeResult sandbox_home() {
    using Step = runner::SourceLocation;
    runner::IoResult<std::filesystem::path> parent = runner::files::temp_dir();
    if (!parent) return HomeError{parent.error(), Step::current()};
    // Formed first: nothing that can raise runs while a home exists that no owner holds yet.
    const std::string settings = settings_text(slash_path(default_tool_path()));
    const std::shared_ptr<LiveHomes> homes = live_homes();
    if (!homes) return HomeError{IoError::with_message(ErrorKind::InvalidInput, "no suite scope"), Step::current()};
    std::optional<HomeError> unfurnished;
    runner::IoResult<std::filesystem::path> made = homes->create(
        *parent, [&](const std::filesystem::path& home) { unfurnished = furnish(home, settings); });
    if (!made) return HomeError{made.error(), Step::current()};
    // Owned from here, so a home that could not be furnished is removed on the way out.
    SandboxHome home{std::move(*made)};
    if (unfurnished) return std::move(*unfurnished);
    return home;
}

}  // namespace golden
