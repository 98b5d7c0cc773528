#include "tool/leftover_runs.hpp"

#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/file_system.hpp"
#include "process/process_group.hpp"
#include "process/suite_part.hpp"
#include "runner/console/terminal.hpp"
#include "tool/run_record.hpp"

namespace golden {
namespace {

using runner::NativeText;
using Unit = NativeText::value_type;
using UnsignedUnit = std::make_unsigned_t<Unit>;

constexpr std::string_view header_word = "golden_vornik run ";
constexpr std::size_t unit_digits = sizeof(Unit) * 2;

// A path as hexadecimal digits of its native units: it may hold any byte but NUL, a line feed
// included, and comes back exactly as it was.
std::string hex_units(const NativeText& text) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * unit_digits);
    for (const Unit unit : text) {
        const auto value = static_cast<std::uint32_t>(static_cast<UnsignedUnit>(unit));
        for (std::size_t shift = unit_digits; shift-- > 0;) hex += digits[(value >> (shift * 4)) & 0xF];
    }
    return hex;
}

std::optional<NativeText> units_from_hex(std::string_view hex) {
    if (hex.size() % unit_digits != 0) return std::nullopt;
    NativeText text;
    for (std::size_t at = 0; at < hex.size(); at += unit_digits) {
        std::uint32_t value = 0;
        const char* const end = hex.data() + at + unit_digits;
        const auto [stop, error] = std::from_chars(hex.data() + at, end, value, 16);
        if (error != std::errc{} || stop != end) return std::nullopt;
        text += static_cast<Unit>(value);
    }
    return text;
}

// A home's name as `temp_name` makes it.
bool is_home_name(std::string_view name) {
    if (name.size() != 10 || !name.starts_with(".tmp")) return false;
    for (const char c : name.substr(4)) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

template <class Number>
std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || stop != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> found;
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        found.push_back(line.substr(0, space));
        if (space == std::string_view::npos) break;
        line.remove_prefix(space + 1);
    }
    return found;
}

}  // namespace

// The record of this process in each directory where it has homes.
class RunRecords {
public:
    struct Open {
        RunRecord record;
        std::set<NativeText> homes;
    };
    std::mutex mutex;
    std::map<NativeText, Open> by_dir;
};

std::shared_ptr<RunRecords> make_run_records() { return std::make_shared<RunRecords>(); }

namespace {

void say(const std::string& line) noexcept {
    // Nothing to be done about a standard error that cannot be written.
    (void)runner::write_stderr(line + '\n');
}

}  // namespace

std::string record_header(std::int64_t pid) { return record_header(pid, boot_id().value_or("")); }

// An unknown boot is written as a dash, which no boot's id is.
std::string record_header(std::int64_t pid, std::string_view boot) {
    return std::string{header_word} + std::to_string(pid) + ' ' + (boot.empty() ? std::string{"-"} : std::string{boot}) +
           '\n';
}

std::string home_line(const std::filesystem::path& home) {
    return "home " + runner::path_utf8(home.filename()) + ' ' + hex_units(home.native()) + '\n';
}

std::string home_removed_line(const std::filesystem::path& home) {
    return "removed " + runner::path_utf8(home.filename()) + '\n';
}

std::string group_line(const RecordedGroup& group) {
    return "group " + std::to_string(group.id) + ' ' + std::to_string(group.start) + '\n';
}

std::string group_ended_line(std::int64_t id) { return "ended " + std::to_string(id) + '\n'; }

std::optional<RecordedRun> parse_record(std::string_view text) {
    if (!text.starts_with(header_word)) return std::nullopt;
    const std::size_t header_end = text.find('\n');
    if (header_end == std::string_view::npos) return std::nullopt;
    // A record from before boots were named has none: its processes are never acted on.
    const std::vector<std::string_view> header = words(text.substr(header_word.size(), header_end - header_word.size()));
    if (header.empty() || header.size() > 2) return std::nullopt;
    const auto pid = number<std::int64_t>(header[0]);
    if (!pid) return std::nullopt;
    const std::string boot = header.size() == 2 && header[1] != "-" ? std::string{header[1]} : std::string{};
    text.remove_prefix(header_end + 1);

    std::map<std::string, NativeText, std::less<>> homes;
    std::map<std::int64_t, std::uint64_t> groups;
    // A run killed while it wrote leaves its last line without its line feed: passed over.
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
        const std::vector<std::string_view> line = words(text.substr(0, end));
        if (line.size() == 3 && line[0] == "home" && is_home_name(line[1])) {
            const auto value = units_from_hex(line[2]);
            if (value && std::filesystem::path{*value}.filename() == runner::utf8_path(line[1])) {
                homes.insert_or_assign(std::string{line[1]}, *value);
            }
        } else if (line.size() == 2 && line[0] == "removed") {
            if (const auto found = homes.find(line[1]); found != homes.end()) homes.erase(found);
        } else if (line.size() == 3 && line[0] == "group") {
            const auto id = number<std::int64_t>(line[1]);
            const auto start = number<std::uint64_t>(line[2]);
            if (id && start && *id > 0) groups.insert_or_assign(*id, *start);
        } else if (line.size() == 2 && line[0] == "ended") {
            if (const auto id = number<std::int64_t>(line[1])) groups.erase(*id);
        }
    }
    RecordedRun run{.pid = *pid, .boot = boot, .homes = {}, .groups = {}};
    for (auto& [name, value] : homes) run.homes.emplace_back(name, std::move(value));
    for (const auto& [id, start] : groups) run.groups.push_back({id, start});
    return run;
}

void note_home(const std::filesystem::path& home) noexcept {
    // The groups of the runs made in a home go into the record beside it.
    watch_groups(note_run_group);
    try {
        // Outside the suite's scope nothing is noted, as without a record.
        RunRecords* const records = SuitePart<RunRecords>::current();
        if (records == nullptr) return;
        RunRecords& all = *records;
        const std::lock_guard hold(all.mutex);
        const NativeText dir = home.parent_path().native();
        auto open = all.by_dir.find(dir);
        if (open == all.by_dir.end()) {
            runner::IoResult<RunRecord> made = RunRecord::create(dir, record_header(own_process_id()));
            // Without a record the run goes on as before; only a kill would leave its home.
            if (!made) return;
            open = all.by_dir.emplace(dir, RunRecords::Open{std::move(*made), {}}).first;
        }
        if (open->second.record.append(home_line(home))) open->second.homes.insert(home.native());
    } catch (...) {
        // Out of memory: the home goes unnoted, as without a record.
    }
}

void note_home_removed(const std::filesystem::path& home) noexcept {
    try {
        // Outside the suite's scope nothing is noted, as without a record.
        RunRecords* const records = SuitePart<RunRecords>::current();
        if (records == nullptr) return;
        RunRecords& all = *records;
        const std::lock_guard hold(all.mutex);
        const auto open = all.by_dir.find(home.parent_path().native());
        if (open == all.by_dir.end() || open->second.homes.erase(home.native()) == 0) return;
        if (open->second.homes.empty()) {
            // Its groups went with their homes: nothing of this run is left here.
            open->second.record.remove();
            all.by_dir.erase(open);
        } else {
            (void)open->second.record.append(home_removed_line(home));
        }
    } catch (...) {
        // Out of memory: the home stays noted, and a later run finds it gone.
    }
}

void note_run_group(std::int64_t id, bool live) noexcept {
    try {
        // Outside the suite's scope nothing is noted, as without a record.
        RunRecords* const records = SuitePart<RunRecords>::current();
        if (records == nullptr) return;
        RunRecords& all = *records;
        {
            const std::lock_guard hold(all.mutex);
            if (all.by_dir.empty()) return;
        }
        // Read outside the lock: the leader may still be in its exec, which the system lets a
        // reader of its state wait out, and every other test's note would wait with it. The
        // group's own lock, held by every caller, keeps its two lines in order.
        std::string line;
        if (live) {
            const std::optional<std::uint64_t> start = process_start(id);
            // A group whose leader cannot be told from a later process is not noted: its members
            // are still found by their home.
            if (!start) return;
            line = group_line({id, *start});
        } else {
            line = group_ended_line(id);
        }
        const std::lock_guard hold(all.mutex);
        for (auto& [dir, open] : all.by_dir) (void)open.record.append(line);
    } catch (...) {
        // Out of memory: the group goes unnoted, and its members are still found by their home.
    }
}

void take_back_leftovers() {
    runner::IoResult<std::filesystem::path> dir = runner::files::temp_dir();
    if (!dir) return;
    const std::string this_boot = boot_id().value_or("");
    for (AbandonedRecord& record : take_abandoned_records(*dir)) {
        const std::optional<RecordedRun> run = parse_record(record.text());
        if (!run) continue;
        const std::string from = "left by an earlier run (process " + std::to_string(run->pid) + "): ";
        const std::filesystem::path record_dir = record.path().parent_path();
        // Only a home that is still there, and is the one its HOME named, is taken back: no other
        // run can hold that name while it stands.
        std::vector<std::filesystem::path> homes;
        std::vector<NativeText> home_values;
        for (const auto& [name, value] : run->homes) {
            const std::filesystem::path home = record_dir / runner::utf8_path(name);
            std::error_code error;
            if (!own_directory(home) || !std::filesystem::equivalent(home, value, error)) continue;
            homes.push_back(home);
            home_values.push_back(value);
        }
        // A record from another boot names processes that are long gone, whose ids others now hold.
        if (!run->boot.empty() && run->boot == this_boot) {
            for (const std::string& stopped : stop_left_processes(home_values, run->groups)) say(from + "stopped " + stopped);
        }
        bool all_removed = true;
        for (const std::filesystem::path& home : homes) {
            const runner::IoStatus removed = runner::files::remove_tree(home);
            if (removed) {
                say(from + "removed its home " + runner::path_debug(home));
            } else {
                all_removed = false;
                say(from + "could not remove its home " + runner::path_debug(home) + ": " + removed.error().display());
            }
        }
        // A home that stays keeps its record, for the next run to try again.
        if (all_removed) record.remove();
    }
}

}  // namespace golden
