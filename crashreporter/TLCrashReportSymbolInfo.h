#pragma once

#include <cstdint>
#include <string>

// The function a frame's pc lies in, when the writer knew it.
class TLCrashReportSymbolInfo {
public:
    TLCrashReportSymbolInfo(std::string symbolName, std::uint64_t startAddress, std::uint64_t endAddress)
        : symbolName_(std::move(symbolName)), startAddress_(startAddress), endAddress_(endAddress) {}

    const std::string& symbolName() const { return symbolName_; }
    std::uint64_t startAddress() const { return startAddress_; }
    std::uint64_t endAddress() const { return endAddress_; }  // 0 when unknown

private:
    std::string symbolName_;
    std::uint64_t startAddress_;
    std::uint64_t endAddress_;
};
