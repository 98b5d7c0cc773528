// Sets or clears one environment variable for the life of a test, restoring it afterwards.
#pragma once

#include <optional>
#include <string>

#include "environment.hpp"
#include "process_env.hpp"

namespace unit {

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        saved_ = runner::env_var(name);
        golden::set_process_env(name_, value);
    }
    ~ScopedEnv() { golden::set_process_env(name_, saved_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

}  // namespace unit
