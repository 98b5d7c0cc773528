// Which test the calling thread works for. The runner names it around each test's body, on the
// test's own thread or on the main thread when the system gives no thread, so that a test's name
// in failure texts, and what it may write, follow the test rather than the thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runner {

// While alive, the calling thread runs the body of the test `name`.
class CurrentTest {
public:
    explicit CurrentTest(std::string_view name);
    ~CurrentTest();
    CurrentTest(const CurrentTest&) = delete;
    CurrentTest& operator=(const CurrentTest&) = delete;

private:
    std::optional<std::string> previous_;
};

// The test whose body the calling thread runs; outside any, the thread's name (`thread_name`).
const std::string& current_test_name();

}  // namespace runner
