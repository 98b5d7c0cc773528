// The golden standard-output comparison on any bytes: the tool's output (the input, or its part
// before the first NUL) against the golden file (the project's list_empty.stdout, or the part
// after the NUL). The check passes exactly for equal bytes, and its failure shows both sides as
// byte lists that read back to them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "runner/failure_hook.hpp"
#include "scenario/checks.hpp"
#include "scenario/golden_files.hpp"

namespace {

// "[104, 105]" back to "hi"; a malformed list breaks the promise of the rendering.
std::string bytes_of(std::string_view list) {
    if (!list.starts_with('[') || !list.ends_with(']')) fuzz::broken("rendering is not a bracketed list");
    list = list.substr(1, list.size() - 2);
    std::string out;
    while (!list.empty()) {
        int value = 0;
        std::size_t digits = 0;
        while (digits < list.size() && list[digits] >= '0' && list[digits] <= '9') {
            value = value * 10 + (list[digits] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) fuzz::broken("rendering holds a non-byte");
        out += static_cast<char>(value);
        list.remove_prefix(digits);
        if (list.empty()) break;
        if (!list.starts_with(", ") || list.size() == 2) fuzz::broken("rendering has a bad separator");
        list.remove_prefix(2);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string golden = golden::golden_stdout("list_empty");
    const std::string_view input = fuzz::bytes(data, size);
    const std::size_t nul = input.find('\0');
    const std::string_view actual = input.substr(0, nul);
    const std::string_view expected = nul == std::string_view::npos ? std::string_view{golden} : input.substr(nul + 1);

    std::string message;
    {
        const fuzz::QuietFailures quiet;
        try {
            golden::check_eq(golden::Bytes{actual}, golden::Bytes{expected});
        } catch (const runner::RaisedFailure& failure) {
            message = failure.message();
        }
    }
    if (message.empty() != (actual == expected)) fuzz::broken("the check disagrees with byte equality");
    if (message.empty()) return 0;

    constexpr std::string_view head = "assertion `left == right` failed\n  left: ";
    constexpr std::string_view middle = "\n right: ";
    const std::size_t split = message.find(middle);
    if (!message.starts_with(head) || split == std::string::npos) fuzz::broken("failure message has the wrong form");
    const std::string_view text = message;
    if (bytes_of(text.substr(head.size(), split - head.size())) != actual) fuzz::broken("left side misread");
    if (bytes_of(text.substr(split + middle.size())) != expected) fuzz::broken("right side misread");
    return 0;
}
