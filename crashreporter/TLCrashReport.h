#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "crashreporter/TLCrashReportApplicationInfo.h"
#include "crashreporter/TLCrashReportBinaryImageInfo.h"
#include "crashreporter/TLCrashReportExceptionInfo.h"
#include "crashreporter/TLCrashReportMachExceptionInfo.h"
#include "crashreporter/TLCrashReportMachineInfo.h"
#include "crashreporter/TLCrashReportProcessInfo.h"
#include "crashreporter/TLCrashReportSignalInfo.h"
#include "crashreporter/TLCrashReportSystemInfo.h"
#include "crashreporter/TLCrashReportThreadInfo.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// A decoded crash report file: "tlcrash", a version byte 1, then one
// tlcrash.CrashReport message. Immutable.
class TLCrashReport {
public:
    // Decodes `data`; nullopt with an error in "TLCrashReporterErrorDomain"
    // (code 2, the message naming what is wrong) for data that is short,
    // foreign, of another version, not a report message, or a report that
    // lacks a section every report has.
    static std::optional<TLCrashReport> create(const pf::Data& data, pf::Error* error = nullptr);

    const TLCrashReportSystemInfo& systemInfo() const { return *systemInfo_; }
    bool hasMachineInfo() const { return machineInfo_.has_value(); }
    const std::optional<TLCrashReportMachineInfo>& machineInfo() const { return machineInfo_; }
    const TLCrashReportApplicationInfo& applicationInfo() const { return *applicationInfo_; }
    bool hasProcessInfo() const { return processInfo_.has_value(); }
    const std::optional<TLCrashReportProcessInfo>& processInfo() const { return processInfo_; }
    const TLCrashReportSignalInfo& signalInfo() const { return *signalInfo_; }
    const std::optional<TLCrashReportMachExceptionInfo>& machExceptionInfo() const { return machExceptionInfo_; }
    const std::vector<TLCrashReportThreadInfo>& threads() const { return threads_; }
    const std::vector<TLCrashReportBinaryImageInfo>& images() const { return images_; }
    bool hasExceptionInfo() const { return exceptionInfo_.has_value(); }
    const std::optional<TLCrashReportExceptionInfo>& exceptionInfo() const { return exceptionInfo_; }
    // The report's own identifier; none when the file carries none.
    const std::optional<std::array<std::uint8_t, 16>>& uuid() const { return uuid_; }

    // The first image, in report order, with base <= address < base + size.
    const TLCrashReportBinaryImageInfo* imageForAddress(std::uint64_t address) const;

private:
    TLCrashReport() = default;
    friend struct TLCrashReportDecoding;

    std::optional<TLCrashReportSystemInfo> systemInfo_;
    std::optional<TLCrashReportMachineInfo> machineInfo_;
    std::optional<TLCrashReportApplicationInfo> applicationInfo_;
    std::optional<TLCrashReportProcessInfo> processInfo_;
    std::optional<TLCrashReportSignalInfo> signalInfo_;
    std::optional<TLCrashReportMachExceptionInfo> machExceptionInfo_;
    std::vector<TLCrashReportThreadInfo> threads_;
    std::vector<TLCrashReportBinaryImageInfo> images_;
    std::optional<TLCrashReportExceptionInfo> exceptionInfo_;
    std::optional<std::array<std::uint8_t, 16>> uuid_;
};
