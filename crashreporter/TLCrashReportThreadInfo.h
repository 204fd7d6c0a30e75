/*
 * Holds one thread's number, frames, crashed flag and registers. The formatter prints each
 * thread's frames in vector order, with indexes starting at 0, and prints registers only for a
 * thread marked crashed, four to a line.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "crashreporter/TLCrashReportRegisterInfo.h"
#include "crashreporter/TLCrashReportStackFrameInfo.h"

// One thread: its frames (innermost first) and, for the crashed one, its
// registers.
class TLCrashReportThreadInfo {
public:
    TLCrashReportThreadInfo(std::int64_t threadNumber, std::vector<TLCrashReportStackFrameInfo> stackFrames,
                            bool crashed, std::vector<TLCrashReportRegisterInfo> registers)
        : threadNumber_(threadNumber), stackFrames_(std::move(stackFrames)), crashed_(crashed),
          registers_(std::move(registers)) {}

    // The number is printed as the thread's label; it is not a position in the report's thread
    // list.
    std::int64_t threadNumber() const { return threadNumber_; }
    const std::vector<TLCrashReportStackFrameInfo>& stackFrames() const { return stackFrames_; }
    bool crashed() const { return crashed_; }
    const std::vector<TLCrashReportRegisterInfo>& registers() const { return registers_; }

private:
    std::int64_t threadNumber_;
    std::vector<TLCrashReportStackFrameInfo> stackFrames_;
    bool crashed_;
    std::vector<TLCrashReportRegisterInfo> registers_;
};
