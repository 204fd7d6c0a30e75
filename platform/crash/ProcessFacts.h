#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace pf::crash {

// What the kernel tells of one process (/proc/<pid>/stat and status).
struct ProcessFacts {
    pid_t processID = 0;
    std::string name;            // the kernel's command name (at most 15 bytes)
    pid_t parentProcessID = 0;
    std::int64_t startSeconds = 0;       // when it started, since 1970-01-01 UTC
    std::int32_t startMicroseconds = 0;
    bool traced = false;         // a debugger (or another tracer) is attached
};

// The facts of process `pid`; nullopt when there is no such process (or its
// entries cannot be read). Not async-signal-safe.
std::optional<ProcessFacts> processFacts(pid_t pid);

}  // namespace pf::crash
