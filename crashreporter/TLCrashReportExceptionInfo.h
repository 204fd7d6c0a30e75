#pragma once

#include <optional>
#include <string>
#include <vector>

#include "crashreporter/TLCrashReportStackFrameInfo.h"

// The uncaught exception that ended the process.
class TLCrashReportExceptionInfo {
public:
    TLCrashReportExceptionInfo(std::string exceptionName, std::string exceptionReason,
                               std::optional<std::vector<TLCrashReportStackFrameInfo>> stackFrames = std::nullopt)
        : name_(std::move(exceptionName)), reason_(std::move(exceptionReason)), stackFrames_(std::move(stackFrames)) {}

    const std::string& exceptionName() const { return name_; }
    const std::string& exceptionReason() const { return reason_; }
    // Where it was thrown, innermost first; none when the report has no frames.
    const std::optional<std::vector<TLCrashReportStackFrameInfo>>& stackFrames() const { return stackFrames_; }

private:
    std::string name_;
    std::string reason_;
    std::optional<std::vector<TLCrashReportStackFrameInfo>> stackFrames_;
};
