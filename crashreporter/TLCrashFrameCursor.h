#pragma once

#include <cstdint>

#include "crashreporter/TLCrashThreadState.h"

class TLCrashImageList;

// Walks one thread's stack, frame by frame, from a thread state (a signal's
// context, a stopped thread's registers, or a capture of the caller).
//
// Each step tries DWARF call-frame information (the image's .eh_frame, then
// its .debug_frame), then the frame-pointer chain, and takes the first that
// succeeds. For a caller's frame the pc is a return address, so the
// call-frame tables are searched at pc - 1 (the call, not what follows it);
// only a frame just above a signal frame keeps its exact pc.
//
// All memory is read through the kernel; nothing is allocated. Lives on the
// stack of the walking thread; async-signal-safe. The image list must be
// held for reading (setReading) for as long as the cursor walks.
class TLCrashFrameCursor {
public:
    // A pc at or below this is no code: the walk ends there.
    static constexpr std::uint64_t kLowestPc = 0x4000;

    TLCrashFrameCursor(const TLCrashImageList* images, const TLCrashThreadState& state);

    // Moves to the next frame (the first call gives the initial state):
    // TLCrashFrameSuccess, TLCrashFrameNoFrames at the end of the stack, or
    // the last unwinder's error.
    int next();
    // How many frames have been produced.
    int depth() const { return depth_; }
    const TLCrashThreadState& current() const { return current_; }
    // A register of the current frame: TLCrashFrameNotSupported when it is
    // not known.
    int getRegister(int reg, std::uint64_t* value) const;

private:
    int unwindWithDwarf(TLCrashThreadState* caller);
    int unwindWithFramePointer(TLCrashThreadState* caller) const;

    const TLCrashImageList* images_;
    int depth_ = 0;
    bool havePrevious_ = false;
    bool exactPc_ = true;  // the current frame's pc is not a return address
    TLCrashThreadState previous_;
    TLCrashThreadState current_;
};
