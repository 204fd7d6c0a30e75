#pragma once

#include <optional>
#include <string>

namespace pf::crash {

// What the kernel tells of the machine and itself (uname, sysconf and
// /proc/cpuinfo).
struct HostFacts {
    std::string systemName;   // "Linux"
    std::string release;      // the kernel's release, "6.1.0-18-amd64"
    std::string version;      // the kernel's build, "#1 SMP PREEMPT_DYNAMIC Debian ..."
    std::string machine;      // "x86_64"
    unsigned physicalProcessors = 0;  // cores; 0 when unknown
    unsigned logicalProcessors = 0;   // hardware threads; 0 when unknown
};

// The facts now; nullopt when uname fails. Not async-signal-safe.
std::optional<HostFacts> hostFacts();

}  // namespace pf::crash
