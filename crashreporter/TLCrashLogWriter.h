#pragma once

#include <sys/types.h>

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class TLCrashAsyncFile;
class TLCrashImageList;
class TLCrashThreadState;

// A Mach exception that came with a signal (never on this system; kept so
// the format's section can be written).
struct TLCrashMachException {
    std::uint64_t type = 0;
    const std::uint64_t* codes = nullptr;
    std::size_t count = 0;
};

// The signal a report is written for.
struct TLCrashSignalRecord {
    int signal = 0;
    int code = 0;
    std::uint64_t address = 0;  // the fault address
    const TLCrashMachException* machException = nullptr;
};

// Threads that crashed too, while another crash was being reported, and wait
// in the crash handler: the writer takes their registers from the signal
// context they wait with instead of asking them.
struct TLCrashWaitingThreads {
    // The context (a ucontext_t) `thread` waits with, or null when it does
    // not wait. Async-signal-safe.
    const void* (*contextOf)(pid_t thread, const void* data) = nullptr;
    const void* data = nullptr;
};

// Writes crash reports ("tlcrash", version 1, then one CrashReport message)
// from inside a signal handler or from a thread kept for it.
//
// Everything that needs memory, files or locks is gathered by initialize()
// beforehand: the application, the process, the machine and the system. At
// write() time the writer only reads that record, stops the other threads
// (each hands over its registers and waits), takes the loaded images from the
// loader's list (TLCrashImageSnapshot), walks every stack once (keeping both
// of its ends) and streams the Protocol Buffers encoding through the file
// writer, each nested message twice: once to count its bytes, once for real.
//
// A report never passes the file's limit. It keeps first, whatever else is
// cut, the signal, the crashed thread and every other thread's entry; then
// as many images as fit (all, in any real process); then the exception,
// with its frames, reason and name cut to fit; the other threads' frames get
// what room is left, thread by thread in list order (a thread cut short ends
// with the frame that says how many were left out).
//
// Thread safety: initialize() before any write, on the thread that then
// publishes the writer to the signal handler (the crash reporter does so
// through an atomic pointer); setException() publishes the exception with
// its flag, so a handler on another thread sees all of it or none. write()
// is async-signal-safe, one at a time per process.
class TLCrashLogWriter {
public:
    // The frames a thread's stack keeps: the innermost kInnerFrames and the
    // outermost kOuterFrames, with a frame between them that says how many
    // were left out (its pc 0, its symbol's name "(N frames left out)").
    static constexpr int kMaxFrames = 512;
    static constexpr int kInnerFrames = 448;
    static constexpr int kOuterFrames = kMaxFrames - kInnerFrames;
    // The deepest a stack is walked to find its outermost frames.
    static constexpr std::uint64_t kMaxWalkedFrames = 1u << 19;
    // Threads beyond this many are left out of a report.
    static constexpr std::size_t kMaxThreads = 1024;
    // How long a thread has to hand over its registers.
    static constexpr long kThreadAnswerMilliseconds = 500;

    TLCrashLogWriter() = default;
    TLCrashLogWriter(const TLCrashLogWriter&) = delete;
    TLCrashLogWriter& operator=(const TLCrashLogWriter&) = delete;

    // Gathers the facts. tlcrash::kInvalidArgument when the process's own
    // facts cannot be read (the rest is then not gathered).
    int initialize(const std::string& applicationIdentifier, const std::string& applicationVersion,
                   std::uint32_t symbolicationStrategy, bool userRequested);

    // Records an uncaught exception: its type's name, its message and the
    // return addresses of the stack it was thrown from (innermost first).
    // A second one is a programming error.
    void setException(const std::string& name, const std::string& reason, const std::vector<std::uint64_t>& frames);
    bool hasException() const { return hasException_.load(); }
    // Kept for the report's sake; this system symbolicates no frame at crash time.
    std::uint32_t symbolicationStrategy() const { return strategy_; }

    // Writes the report for `crashedThread`. `crashState` is that thread's
    // state (a signal's context or a live capture of the caller); without it
    // the crashed thread is asked for its registers like the others. The
    // calling thread is left out of the report unless it is the crashed
    // thread with its state given. The image list is read under its reader
    // mark. Async-signal-safe; a tlcrash error code (output failures show
    // when the file is closed).
    int write(pid_t crashedThread, const TLCrashImageList* images, TLCrashAsyncFile* file,
              const TLCrashThreadState* crashState, const TLCrashSignalRecord& signal,
              const TLCrashWaitingThreads& waiting = {});

    // Nothing to do; 0.
    int close() { return 0; }

private:
    std::uint32_t strategy_ = 0;
    bool userRequested_ = false;
    std::uint8_t uuid_[16] = {};
    std::string osVersion_, osBuild_;
    std::string model_;  // empty when unknown
    std::uint32_t processorCount_ = 0, logicalProcessorCount_ = 0;
    std::string applicationIdentifier_, applicationVersion_;
    std::string processName_, processPath_, parentProcessName_;  // empty when unknown
    std::uint32_t processID_ = 0, parentProcessID_ = 0;
    bool native_ = true;
    std::uint64_t startTime_ = 0;
    std::atomic<bool> hasException_{false};
    std::string exceptionName_, exceptionReason_;
    std::vector<std::uint64_t> exceptionFrames_;
};
