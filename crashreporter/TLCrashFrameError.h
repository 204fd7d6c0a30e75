#pragma once

// Error codes of the stack walker, never renumbered.
enum TLCrashFrameError : int {
    TLCrashFrameSuccess = 0,
    TLCrashFrameUnknown = 1,
    TLCrashFrameNoFrames = 2,        // the walk has reached the end of the stack
    TLCrashFrameCorrupted = 3,
    TLCrashFrameNotSupported = 4,    // this unwinder cannot say; another may
    TLCrashFrameInvalidArgument = 5,
    TLCrashFrameInternal = 6,
    TLCrashFrameInvalidRegister = 7,
};

// Its fixed text ("Unhandled error code" for others). Async-signal-safe.
const char* TLCrashFrameErrorText(int code);
