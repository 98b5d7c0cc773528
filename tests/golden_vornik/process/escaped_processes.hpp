// What the process groups tell the policy of escaped processes (escaped_processes.cpp), which
// stops those of our runs' processes that left their run's group.
#pragma once

#include <sys/types.h>

namespace golden {

// Once, before the first group starts, with no group's lock held: notes what this process
// inherited and its mark, adopts orphans, and joins the stop of the whole run. Nothing where a
// job holds every process of a run.
void prepare_escaped_processes();

// A group of our runs got its leader (`live`) or lost its last member; with that group's lock held.
void note_live_group(pid_t id, bool live);

}  // namespace golden
