#include <sys/prctl.h>

#include "process/process_group.hpp"

namespace golden {

void adopt_orphans() {
    // Where the system refuses, leftovers that outlive their parent escape the clean-up, and
    // nothing else changes.
    (void)::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

}  // namespace golden
