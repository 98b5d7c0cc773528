// Sets or clears one environment variable for the life of a test, restoring it afterwards.
#pragma once

#include <optional>
#include <string>

#include "platform/environment.hpp"
#include "unit/support/process_env.hpp"

namespace unit {

class ScopedEnv {
public:
    // `value` is text; the value it replaces is kept as it was held, whatever it holds.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        saved_ = runner::env_var_native(name);
        golden::set_process_env(name_, value ? std::optional{runner::native_text(*value)} : std::nullopt);
    }
    ~ScopedEnv() { golden::set_process_env(name_, saved_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<runner::NativeText> saved_;
};

}  // namespace unit
