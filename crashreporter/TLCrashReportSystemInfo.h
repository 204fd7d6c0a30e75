/*
 * Holds a report's operating system, its version and build, the architecture and the time the
 * report was written. Both codes are kept as raw 32-bit integers, so a value outside the enums
 * survives and the formatter prints it as "Unknown (n)".
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// The system a report was written on.
class TLCrashReportSystemInfo {
public:
    // The report's values (tlcrash.CrashReport.SystemInfo.OperatingSystem).
    enum OperatingSystem : std::int32_t {
        OperatingSystemMacOSX = 0,
        OperatingSystemiPhoneOS = 1,
        OperatingSystemiPhoneSimulator = 2,
        // The formatter strips a leading underscore from symbols only when the system code is
        // below OperatingSystemUnknown, so renumbering these values changes which reports have
        // their symbols stripped.
        OperatingSystemUnknown = 3,
        OperatingSystemLinux = 4,
    };
    // tlcrash.Architecture.
    enum Architecture : std::int32_t {
        // There is no arm64 value here; the formatter takes the code type from the images first
        // and falls back to these values only when no image names its processor.
        ArchitectureX86_32 = 0,
        ArchitectureX86_64 = 1,
        ArchitectureARMv6 = 2,
        ArchitecturePPC = 3,
        ArchitecturePPC64 = 4,
        ArchitectureARMv7 = 5,
        ArchitectureUnknown = 6,
    };

    TLCrashReportSystemInfo(std::int32_t operatingSystem, std::string operatingSystemVersion,
                            std::optional<std::string> operatingSystemBuild, std::int32_t architecture,
                            std::optional<pf::Date> timestamp)
        : operatingSystem_(operatingSystem), osVersion_(std::move(operatingSystemVersion)),
          osBuild_(std::move(operatingSystemBuild)), architecture_(architecture), timestamp_(timestamp) {}

    std::int32_t operatingSystem() const { return operatingSystem_; }
    const std::string& operatingSystemVersion() const { return osVersion_; }
    const std::optional<std::string>& operatingSystemBuild() const { return osBuild_; }
    std::int32_t architecture() const { return architecture_; }
    // When the report was written; none when the writer did not know.
    const std::optional<pf::Date>& timestamp() const { return timestamp_; }

private:
    std::int32_t operatingSystem_;
    std::string osVersion_;
    std::optional<std::string> osBuild_;
    std::int32_t architecture_;
    std::optional<pf::Date> timestamp_;
};
