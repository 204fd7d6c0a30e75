/*
 * Pairs a frame's instruction pointer with the symbol it falls in, when known; the formatter
 * prints the offset from the symbol's start, or from the containing image's base when there is no
 * symbol.
 */
#pragma once

#include <cstdint>
#include <optional>

#include "crashreporter/TLCrashReportSymbolInfo.h"

// One frame of a stack.
class TLCrashReportStackFrameInfo {
public:
    TLCrashReportStackFrameInfo(std::uint64_t instructionPointer, std::optional<TLCrashReportSymbolInfo> symbolInfo)
        : instructionPointer_(instructionPointer), symbolInfo_(std::move(symbolInfo)) {}

    std::uint64_t instructionPointer() const { return instructionPointer_; }
    const std::optional<TLCrashReportSymbolInfo>& symbolInfo() const { return symbolInfo_; }

private:
    std::uint64_t instructionPointer_;
    std::optional<TLCrashReportSymbolInfo> symbolInfo_;
};
