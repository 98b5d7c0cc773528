/*
 * Asks for the native system, so a 32-bit x86 build on x64 Windows still says x86_64; an
 * architecture without a case gives "Windows".
 */
#include <windows.h>

#include "runner/report/report_properties.hpp"

namespace runner {

std::string platform_name() {
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    switch (system.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64: return "Windows x86_64";
        case PROCESSOR_ARCHITECTURE_ARM64: return "Windows aarch64";
        case PROCESSOR_ARCHITECTURE_INTEL: return "Windows x86";
        default: return "Windows";
    }
}

}  // namespace runner
