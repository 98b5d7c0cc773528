// MinGW-w64 builds with the same C++ runtime and name mangling as the POSIX build.
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "exception_type.hpp"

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
