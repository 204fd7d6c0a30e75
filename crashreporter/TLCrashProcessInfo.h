#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

// Facts about one process, read from the kernel when made: its id, name,
// parent, start time and whether a debugger is attached. Immutable.
class TLCrashProcessInfo {
public:
    struct StartTime {
        std::int64_t seconds = 0;        // since 1970-01-01 UTC
        std::int32_t microseconds = 0;
    };

    // This process; nullopt when the kernel does not say.
    static std::optional<TLCrashProcessInfo> currentProcessInfo();
    // Process `pid`; nullopt when there is no such process.
    static std::optional<TLCrashProcessInfo> create(pid_t pid);

    pid_t processID() const { return processID_; }
    const std::string& processName() const { return processName_; }
    pid_t parentProcessID() const { return parentProcessID_; }
    bool isTraced() const { return traced_; }
    StartTime startTime() const { return startTime_; }

private:
    TLCrashProcessInfo() = default;

    pid_t processID_ = 0;
    std::string processName_;
    pid_t parentProcessID_ = 0;
    StartTime startTime_;
    bool traced_ = false;
};
