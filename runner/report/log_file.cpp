/*
 * Builds one line of text per finished or listed test and passes it whole to LogFile::write, which
 * is defined per platform along with create and close. A result line starts with the verdict, then
 * the test's name, then the time if one was measured.
 */
#include "runner/report/log_file.hpp"

#include <utility>

#include "base/text.hpp"
#include "runner/report/report_time.hpp"

namespace runner {
namespace {

// A failure's note can hold what the tool wrote; escaped, it cannot steer a terminal that shows the log.
std::string inert(std::string_view text) {
    std::string shown;
    append_control_escaped(shown, text);
    return shown;
}

std::string result_text(const FinishedTest& test) {
    const TestVerdict& verdict = test.result;
    switch (verdict.kind) {
        case TestVerdict::Kind::Passed: return "ok";
        case TestVerdict::Kind::Failed: return "failed";
        case TestVerdict::Kind::FailedWithNote: return "failed: " + inert(verdict.note);
        case TestVerdict::Kind::Ignored:
            if (test.entry.ignore_message) return "ignored: " + std::string(*test.entry.ignore_message);
            return "ignored";
        case TestVerdict::Kind::OverTime: return "failed (time limit exceeded)";
    }
    // A kind without a case above is logged as a failure, so that it cannot pass for "ok".
    return "failed";
}

}  // namespace

// The old handle is closed before the new one is taken, and `other` is left at `closed` so that
// its destructor does not close the same handle. Without the self check, assigning an object to
// itself would close the file it keeps.
LogFile& LogFile::operator=(LogFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, closed);
    }
    return *this;
}

IoStatus LogFile::write_result(const FinishedTest& test) {
    std::string line = result_text(test) + " " + std::string(test.entry.name);
    if (test.exec_time) line += " <" + fixed_seconds(*test.exec_time, 3) + "s>";
    line += '\n';
    return write(line);
}

IoStatus LogFile::write_listed(const TestEntry& entry, std::string_view kind_text) {
    return write(std::string(kind_text) + " " + std::string(entry.name) + "\n");
}

}  // namespace runner
