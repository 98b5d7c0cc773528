// What start_child (child_process.cpp) asks of each platform's child_process file. Its steps are
// the same everywhere; how environment names compare, where a bare program name is found, how
// the pipes are made and how the child is started are the platform's. Text is the platform's
// own (bytes on POSIX, UTF-16 on Windows), unconverted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/environment.hpp"
#include "platform/io_error.hpp"
#include "platform/owned_handle.hpp"
#include "process/child_environment.hpp"
#include "process/child_process.hpp"
#include "process/process_group.hpp"

namespace golden {

using NativeEnvEntry = EnvEntry<runner::NativeText::value_type>;

// How the platform compares environment names, and where an entry's name ends.
bool same_env_name(runner::NativeView a, runner::NativeView b);
runner::NativeView env_entry_name(runner::NativeView entry);

// This process's environment, "NAME=value" entries, as a child would inherit it.
std::vector<runner::NativeText> inherited_environment();

// Whether `program` names a file by a directory part rather than by a bare name.
bool has_directory_part(runner::NativeView program);

// The file a bare `name` is on the search path: `overridden` when the child is given one, else
// this process's own.
std::optional<runner::NativeText> find_program(runner::NativeView name, std::optional<runner::NativeText> overridden);

// The pipes of a child's three standard streams, in the order input, output, error: the ends the
// child is given, and ours (writing to its input, reading its output and its error).
struct ChildPipes {
    runner::OwnedHandle child[3];
    PipeEnd ours[3];
};
runner::IoStatus make_child_pipes(ChildPipes& pipes);

// What a child is started with.
struct ChildCommand {
    runner::NativeText given;     // the program as asked for, the child's name for itself
    runner::NativeText resolved;  // the file started
    std::span<const runner::NativeText> args;
    std::vector<runner::NativeText> environment;  // "NAME=value" entries
};

// Makes ready what the system's start takes and gives the spawn that the run's group runs under
// its lock; `command` and `pipes` outlive it.
runner::IoResult<ProcessGroup::Spawn> prepare_spawn(const ChildCommand& command, const ChildPipes& pipes);

}  // namespace golden
