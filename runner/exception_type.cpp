// The Itanium C++ ABI names the exception in flight; GCC and clang use it on every platform we
// build for, MinGW-w64 included.
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "runner/exception_type.hpp"

namespace runner {

std::string current_exception_type_name() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return "unknown type";
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(type->name());
}

}  // namespace runner
