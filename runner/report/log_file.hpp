// The optional plain-text log of a run or listing: one line per finished or listed test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/io_error.hpp"
#include "runner/registry_entry.hpp"
#include "runner/run_events.hpp"

namespace runner {

class LogFile {
public:
    // Creates the file at `path`, replacing one that exists.
    static IoResult<LogFile> create(const std::string& path);

    LogFile(LogFile&& other) noexcept : handle_(other.handle_) { other.handle_ = closed; }
    LogFile& operator=(LogFile&& other) noexcept;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() { close(); }

    // "ok name <0.012s>\n": the result, the name and the time when one was measured.
    IoStatus write_result(const FinishedTest& test);
    // "test name\n".
    IoStatus write_listed(const TestEntry& entry, std::string_view kind_text);

private:
    // A file descriptor or a Windows handle; both use -1 for none.
    static constexpr std::intptr_t closed = -1;

    explicit LogFile(std::intptr_t handle) : handle_(handle) {}
    // Writes every byte or fails; lines go out unbuffered, so nothing is lost if the run ends early.
    IoStatus write(std::string_view bytes);
    void close() noexcept;

    std::intptr_t handle_;
};

}  // namespace runner
