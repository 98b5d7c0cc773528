#include "runner/report/report_time.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace runner {

std::string fixed_seconds(std::chrono::nanoseconds time, int decimals) {
    if (decimals > 9) decimals = 9;  // nothing finer than a nanosecond to show
    std::int64_t unit = 1'000'000'000;  // nanoseconds per printed step
    std::int64_t scale = 1;             // printed steps per second
    for (int i = 0; i < decimals; ++i) {
        unit /= 10;
        scale *= 10;
    }
    const std::int64_t nanos = time.count() < 0 ? 0 : time.count();
    const std::int64_t steps = nanos / unit + ((nanos % unit) * 2 >= unit ? 1 : 0);
    std::string text = std::to_string(steps / scale);
    if (decimals > 0) {
        std::string fraction = std::to_string(steps % scale);
        text += '.';
        text.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
        text += fraction;
    }
    return text;
}

std::string plain_decimal(double value) {
    // Scientific form gives the shortest round-trip digits with an explicit exponent, which
    // is easier to re-place than the mixed output of the general form.
    std::array<char, 64> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    if (error != std::errc{}) return "0";
    const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    const std::size_t e = text.find('e');
    if (e == std::string_view::npos) return std::string(text);  // inf or nan

    bool negative = false;
    std::string digits;
    for (const char c : text.substr(0, e)) {
        if (c == '-') negative = true;
        else if (c != '.') digits += c;
    }
    const long exponent = std::strtol(std::string(text.substr(e + 1)).c_str(), nullptr, 10);
    // The point stands `point` digits after the first significant digit's left edge.
    const long point = exponent + 1;
    const long count = static_cast<long>(digits.size());
    std::string plain;
    if (point <= 0) {
        plain = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= count) {
        plain = digits + std::string(static_cast<std::size_t>(point - count), '0');
    } else {
        plain = digits.substr(0, static_cast<std::size_t>(point)) + "." +
                digits.substr(static_cast<std::size_t>(point));
    }
    if (plain == "0" || !negative) return plain;
    return std::string{"-"}.append(plain);
}

std::string plain_seconds(std::chrono::nanoseconds time) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(time);
    const auto nanos = time - whole;
    return plain_decimal(static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9);
}

}  // namespace runner
