#pragma once

#include <cstdint>

#include "crashreporter/TLCrashDwarfFrame.h"
#include "crashreporter/TLCrashMemoryReader.h"
#include "crashreporter/TLCrashThreadState.h"

class TLCrashImage;
class TLCrashImageLookup;

// Walks one thread's stack, frame by frame, from a thread state (a signal's
// context, a stopped thread's registers, or a capture of the caller).
//
// Each step tries DWARF call-frame information (the image's .eh_frame,
// searched through its index, then its .debug_frame), then the frame-pointer
// chain, and takes the first that succeeds. For a caller's frame the pc is a
// return address, so the call-frame tables are searched at pc - 1 (the call,
// not what follows it); only a frame just above a signal frame keeps its
// exact pc. A fault at a pc that lies in no image (a call through a null or
// stale function pointer) is stepped over first through the return address
// the call left on top of the stack.
//
// The FDEs found last and the memory read last are kept, so neighbouring
// frames (a deep recursion above all) cost few reads. All memory is read
// through the kernel; nothing is allocated. Lives on the stack of the walking
// thread (some 10 KiB); async-signal-safe. The images must be held for
// reading (setReading) for as long as the cursor walks.
class TLCrashFrameCursor {
public:
    // A pc at or below this is no code: the walk ends there.
    static constexpr std::uint64_t kLowestPc = 0x4000;

    TLCrashFrameCursor(const TLCrashImageLookup* images, const TLCrashThreadState& state);
    TLCrashFrameCursor(const TLCrashFrameCursor&) = delete;
    TLCrashFrameCursor& operator=(const TLCrashFrameCursor&) = delete;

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
    static constexpr int kKeptFdes = 8;
    struct KeptFde {
        const TLCrashImage* image = nullptr;  // null: holds nothing
        bool debugFrame = false;
        TLCrashDwarfFde fde;
    };

    int unwindFromStackTop(TLCrashThreadState* caller);
    int unwindWithDwarf(TLCrashThreadState* caller);
    int unwindWithFramePointer(TLCrashThreadState* caller);
    int findFde(const TLCrashImage& image, bool debugFrame, const TLCrashDwarfSection& section,
                std::uint64_t pc, TLCrashDwarfFde* fde);

    const TLCrashImageLookup* images_;
    int depth_ = 0;
    bool havePrevious_ = false;
    bool exactPc_ = true;  // the current frame's pc is not a return address
    TLCrashThreadState previous_;
    TLCrashThreadState current_;
    TLCrashMemoryReader reader_;  // kept from frame to frame
    KeptFde kept_[kKeptFdes];
    int nextKept_ = 0;
};
