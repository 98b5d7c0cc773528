#include "child_process.hpp"

namespace golden {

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

}  // namespace golden
