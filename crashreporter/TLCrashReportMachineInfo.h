#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "crashreporter/TLCrashReportProcessorInfo.h"

// The machine a report was written on.
class TLCrashReportMachineInfo {
public:
    TLCrashReportMachineInfo(std::optional<std::string> modelName, std::optional<TLCrashReportProcessorInfo> processorInfo,
                             std::uint64_t processorCount, std::uint64_t logicalProcessorCount)
        : modelName_(std::move(modelName)), processorInfo_(processorInfo), processorCount_(processorCount),
          logicalProcessorCount_(logicalProcessorCount) {}

    const std::optional<std::string>& modelName() const { return modelName_; }
    const std::optional<TLCrashReportProcessorInfo>& processorInfo() const { return processorInfo_; }
    std::uint64_t processorCount() const { return processorCount_; }
    std::uint64_t logicalProcessorCount() const { return logicalProcessorCount_; }

private:
    // None here means the value is missing, which is distinct from an empty name.
    std::optional<std::string> modelName_;
    std::optional<TLCrashReportProcessorInfo> processorInfo_;
    std::uint64_t processorCount_;
    std::uint64_t logicalProcessorCount_;
};
