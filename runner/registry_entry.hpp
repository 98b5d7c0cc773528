// One registered test, as the runner sees it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace runner {

enum class TestKind { Unit, Integration, DocExample, Unknown };

// Whether a test must raise a failure to pass, and optionally what its message must contain.
struct ShouldPanic {
    enum class Mode { No, Yes, YesWithText };
    Mode mode = Mode::No;
    std::string_view expected{};  // only for YesWithText
};

// A test body: success (no value) or a failure message. Raised failures pass through it.
using TestBody = std::optional<std::string> (*)();
// A body that serves many entries (tests found when the run starts): called with the entry's
// `context`, which the registry's owner keeps alive for the whole run.
using ContextBody = std::optional<std::string> (*)(const void* context);

struct TestEntry {
    std::string_view name;
    bool ignore = false;
    std::optional<std::string_view> ignore_message{};
    std::string_view source_path;
    std::size_t start_line = 0;
    std::size_t start_col = 0;
    std::size_t end_line = 0;
    std::size_t end_col = 0;
    ShouldPanic should_panic{};
    bool expect_build_failure = false;
    bool build_only = false;
    TestKind kind = TestKind::Unit;
    TestBody body = nullptr;
    // Called instead of `body` when set.
    ContextBody context_body = nullptr;
    const void* context = nullptr;
};

}  // namespace runner
