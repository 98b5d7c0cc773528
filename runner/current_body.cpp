#include "runner/current_body.hpp"

#include <optional>
#include <string>
#include <utility>

#include "platform/os_thread.hpp"

namespace runner {
namespace {

// The test the calling thread runs, through a plain pointer (see `thread_name`): made when a test
// begins and freed when the thread runs none again.
thread_local std::string* running_test = nullptr;

std::optional<std::string> exchange_running_test(std::optional<std::string> next) {
    std::optional<std::string> previous;
    if (running_test != nullptr) previous = std::move(*running_test);
    if (!next) {
        delete std::exchange(running_test, nullptr);
    } else if (running_test == nullptr) {
        running_test = new std::string(std::move(*next));
    } else {
        *running_test = std::move(*next);
    }
    return previous;
}

}  // namespace

CurrentTest::CurrentTest(std::string_view name) : previous_(exchange_running_test(std::string{name})) {}

CurrentTest::~CurrentTest() { (void)exchange_running_test(std::move(previous_)); }

const std::string& current_test_name() { return running_test != nullptr ? *running_test : thread_name(); }

}  // namespace runner
