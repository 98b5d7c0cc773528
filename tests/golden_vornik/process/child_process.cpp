#include "process/child_process.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "process/child_environment.hpp"
#include "process/child_start.hpp"

namespace golden {

IoStatus PipeEnd::read_to_end(ByteBuffer& bytes, const ReadStop& stop, std::size_t limit) {
    // Past the bound the bytes land in a scratch block and go no further: one as large as the
    // pipe, so a flood costs few system calls, or where there is no memory for it, a small one
    // on the reader's stack.
    constexpr std::size_t large_scratch = 1024 * 1024;
    std::array<char, 16 * 1024> small_scratch;
    std::unique_ptr<char[]> scratch_block;
    bool scratch_tried = false;
    std::optional<IoError> no_memory;
    for (;;) {
        std::span<char> room{small_scratch};
        const bool keeping = !no_memory && bytes.size() < limit;
        if (!keeping && !scratch_tried) {
            scratch_tried = true;
            scratch_block.reset(new (std::nothrow) char[large_scratch]);
        }
        if (!keeping && scratch_block) room = {scratch_block.get(), large_scratch};
        if (keeping) {
            try {
                // The block fills to its end before it grows, so what it keeps never depends on
                // how the writes came.
                room = bytes.spare(1, limit);
            } catch (const std::bad_alloc&) {
                no_memory = IoError::with_message(runner::ErrorKind::OutOfMemory,
                                                  "no memory to keep more than " + std::to_string(bytes.size()) +
                                                      " bytes");
            }
        }
        const bool kept = keeping && !no_memory;
        if (kept) room = room.first(std::min(room.size(), limit - bytes.size()));
        IoResult<std::size_t> got = read_some(room, stop);
        if (!got) return got.error();
        if (*got == 0) break;
        if (kept) {
            bytes.commit(*got);
        } else {
            bytes.leave_out(*got);
        }
    }
    if (no_memory) return *no_memory;
    return {};
}

ChildProcess::~ChildProcess() {
    // Moved from, or waited for: nothing left to stop.
    if (handle_ == invalid) return;
    group_->signal(runner::StopStage::kill);
    stop_groups({&group_, 1});
    release_handle(handle_);
}

IoResult<ExitStatus> ChildProcess::wait() {
    const std::intptr_t process = std::exchange(handle_, invalid);
    IoResult<ExitStatus> status = group_->wait_leader(process);
    release_handle(process);
    return status;
}

IoStatus check_child_request(const std::filesystem::path& program, std::span<const runner::NativeText> args,
                             std::span<const std::pair<std::string, runner::NativeText>> env) {
    if (program.empty()) {
        return IoError::with_message(runner::ErrorKind::InvalidInput, "program path has no file name");
    }
    const IoError nul_byte = IoError::with_message(runner::ErrorKind::InvalidInput, "nul byte found in provided data");
    if (has_nul(program.native())) return nul_byte;
    for (const auto& arg : args) {
        if (has_nul(arg)) return nul_byte;
    }
    for (const auto& [name, value] : env) {
        if (has_nul(name) || has_nul(value)) return nul_byte;
    }
    return {};
}

IoResult<StartedChild> start_child(const std::filesystem::path& program, std::span<const runner::NativeText> args,
                                   std::span<const std::pair<std::string, runner::NativeText>> env) {
    if (IoStatus refused = check_child_request(program, args, env); !refused) return refused.error();
    const runner::NativeText& given = program.native();

    // Every process of the run carries the suite's mark, over any inherited one, where the platform
    // has one: one that leaves the run's group is still known as ours, and never taken for another
    // suite's.
    std::vector<NativeEnvEntry> marked;
    marked.reserve(env.size() + 1);
    for (const auto& [name, value] : env) marked.emplace_back(runner::native_text(name), value);
    if (auto marker = run_marker()) marked.emplace_back(runner::native_text(marker->first), std::move(marker->second));
    const std::vector<NativeEnvEntry> overrides = effective_overrides(std::move(marked), same_env_name);

    ChildCommand command{.given = given, .resolved = given, .args = args, .environment = {}};
    if (!has_directory_part(given)) {
        // The search path the child will see, since that is the one a shell would use for it.
        auto found = find_program(given, overridden_path(overrides, same_env_name));
        if (!found) return IoError::with_message(runner::ErrorKind::NotFound, "program not found");
        command.resolved = std::move(*found);
    }
    const std::vector<runner::NativeText> inherited = inherited_environment();
    const std::vector<runner::NativeView> inherited_entries(inherited.begin(), inherited.end());
    command.environment = child_environment(std::span<const runner::NativeView>{inherited_entries}, overrides,
                                            same_env_name, env_entry_name);

    ChildPipes pipes;
    if (IoStatus made = make_child_pipes(pipes); !made) return made.error();
    IoResult<ProcessGroup::Spawn> spawn = prepare_spawn(command, pipes);
    if (!spawn) return spawn.error();
    auto group = std::make_shared<ProcessGroup>();
    IoResult<std::intptr_t> started = group->start(*spawn);
    if (!started) return started.error();
    return StartedChild{ChildProcess{*started, std::move(group)}, std::move(pipes.ours[0]), std::move(pipes.ours[1]),
                        std::move(pipes.ours[2]), std::filesystem::path{std::move(command.resolved)}};
}

}  // namespace golden
