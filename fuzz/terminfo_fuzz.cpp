// The terminfo reader and the parameter language on any bytes: a compiled description is parsed
// and each of its strings expanded; the bytes themselves are also run as one capability string.
// Nothing may read out of bounds, overflow or exhaust memory; malformed input gives none or an
// error value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "runner/console/parameter_expansion.hpp"
#include "runner/console/terminfo.hpp"

namespace {

// Parameters as colour and cursor capabilities get them, with the extremes of the type.
const std::vector<runner::Parameter>& parameters() {
    static const std::vector<runner::Parameter> values{
        std::int32_t{1}, std::int32_t{-1}, INT32_MAX, INT32_MIN, std::string{"ab"},
        std::int32_t{0}, std::int32_t{7}, std::int32_t{255}, std::int32_t{65536}};
    return values;
}

void run(std::string_view capability) {
    runner::StaticVariables statics;
    for (int round = 0; round < 2; ++round) {
        const auto expanded = runner::expand(capability, parameters(), statics);
        if (expanded) (void)runner::without_padding(expanded.value());
    }
    const auto numbers_only = runner::expand(capability, std::span(parameters()).first(4));
    if (numbers_only) (void)runner::without_padding(numbers_only.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes(data, size);
    if (const auto description = runner::parse_terminfo(input)) {
        for (const auto& [name, value] : description->strings) {
            if (value.size() > input.size()) fuzz::broken("a capability longer than its file");
            run(value);
        }
        (void)description->number("colors");
        (void)description->flag("bce");
    }
    run(input);
    return 0;
}
