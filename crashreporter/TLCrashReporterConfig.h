#pragma once

#include <cstdint>

// How the crash reporter catches crashes: fatal-signal handlers (the one
// way on this system), and what it symbolicates at crash time: nothing, the
// only strategy this system's writer has (enable refuses the others; the
// log's frames are addresses, named afterwards from the images' files).
class TLCrashReporterConfig {
public:
    enum SignalHandlerType : std::uint64_t {
        SignalHandlerTypeBSD = 0,
        SignalHandlerTypeMach = 1,  // the phone kernel's exception ports: not on this system
    };
    enum SymbolicationStrategy : std::uint64_t {
        SymbolicationStrategyNone = 0,
        SymbolicationStrategySymbolTable = 1 << 0,
        SymbolicationStrategyObjC = 1 << 1,
    };

    TLCrashReporterConfig() = default;
    TLCrashReporterConfig(std::uint64_t signalHandlerType, std::uint64_t symbolicationStrategy)
        : signalHandlerType_(signalHandlerType), symbolicationStrategy_(symbolicationStrategy) {}

    static TLCrashReporterConfig defaultConfiguration() { return TLCrashReporterConfig(); }

    std::uint64_t signalHandlerType() const { return signalHandlerType_; }
    std::uint64_t symbolicationStrategy() const { return symbolicationStrategy_; }

private:
    std::uint64_t signalHandlerType_ = SignalHandlerTypeBSD;
    std::uint64_t symbolicationStrategy_ = SymbolicationStrategyNone;
};
