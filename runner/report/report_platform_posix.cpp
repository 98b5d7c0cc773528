/*
 * Joins uname's system and machine names, or answers "POSIX" when the call fails.
 */
#include <sys/utsname.h>

#include "runner/report/report_properties.hpp"

namespace runner {

std::string platform_name() {
    struct utsname system {};
    if (::uname(&system) != 0) return "POSIX";
    return std::string(system.sysname) + " " + system.machine;
}

}  // namespace runner
