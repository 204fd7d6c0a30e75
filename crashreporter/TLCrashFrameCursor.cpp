#include "crashreporter/TLCrashFrameCursor.h"

#include "crashreporter/TLCrashDwarfFrame.h"
#include "crashreporter/TLCrashFrameError.h"
#include "crashreporter/TLCrashImageList.h"
#include "crashreporter/TLCrashMemoryReader.h"

const char* TLCrashFrameErrorText(int code) {
    switch (code) {
    case TLCrashFrameSuccess: return "No error";
    case TLCrashFrameUnknown: return "Unknown error";
    case TLCrashFrameNoFrames: return "No frames are available";
    case TLCrashFrameCorrupted: return "Corrupted frame";
    case TLCrashFrameNotSupported: return "Operation not supported";
    case TLCrashFrameInvalidArgument: return "Invalid argument";
    case TLCrashFrameInternal: return "Internal error";
    case TLCrashFrameInvalidRegister: return "Invalid register";
    default: return "Unhandled error code";
    }
}

TLCrashFrameCursor::TLCrashFrameCursor(const TLCrashImageList* images, const TLCrashThreadState& state)
    : images_(images), previous_(state.cpu()), current_(state) {}

int TLCrashFrameCursor::getRegister(int reg, std::uint64_t* value) const {
    if (reg < 0 || reg >= current_.registerCount() || !current_.available(reg)) return TLCrashFrameNotSupported;
    *value = current_.get(reg);
    return TLCrashFrameSuccess;
}

int TLCrashFrameCursor::next() {
    if (depth_ == 0) {
        depth_ = 1;
        return TLCrashFrameSuccess;
    }
    TLCrashThreadState caller(current_.cpu());
    const bool wasExact = exactPc_;
    int result = unwindWithDwarf(&caller);
    if (result != TLCrashFrameSuccess) {
        exactPc_ = false;
        result = unwindWithFramePointer(&caller);
    }
    if (result != TLCrashFrameSuccess) {
        exactPc_ = wasExact;
        return result;
    }
    const int pc = caller.pcRegister();
    if (!caller.available(pc) || caller.get(pc) <= kLowestPc) return TLCrashFrameNoFrames;
    previous_ = current_;
    current_ = caller;
    havePrevious_ = true;
    ++depth_;
    return TLCrashFrameSuccess;
}

int TLCrashFrameCursor::unwindWithDwarf(TLCrashThreadState* caller) {
    const int pcRegister = current_.pcRegister();
    if (!current_.available(pcRegister)) return TLCrashFrameCorrupted;
    if (!images_) return TLCrashFrameNotSupported;
    const std::uint64_t pc = current_.get(pcRegister);
    // A return address follows its call: the call is what the tables cover.
    const std::uint64_t lookup = exactPc_ || pc == 0 ? pc : pc - 1;
    const TLCrashImage* image = images_->find(lookup);
    if (!image) return TLCrashFrameNotSupported;

    TLCrashMemoryReader reader(image->byteOrder());
    const TLCrashImage::Section* candidates[] = {&image->ehFrame(), &image->debugFrame()};
    int result = TLCrashFrameNoFrames;
    for (int i = 0; i < 2; ++i) {
        const TLCrashImage::Section& found = *candidates[i];
        if (!found.present) continue;
        TLCrashDwarfSection section;
        section.address = found.address;
        section.size = found.size;
        section.isDebugFrame = i == 1;
        section.addressBias = i == 1 ? image->bias() : 0;
        section.wordSize = image->is64Bit() ? 8 : 4;
        section.byteOrder = &image->byteOrder();
        TLCrashDwarfFde fde;
        result = TLCrashDwarfFindFde(reader, section, lookup, &fde);
        if (result != TLCrashFrameSuccess) continue;
        result = TLCrashDwarfUnwind(reader, section, fde, lookup, current_, caller);
        if (result == TLCrashFrameSuccess) {
            exactPc_ = fde.cie.signalFrame;
            return result;
        }
    }
    return result;
}

int TLCrashFrameCursor::unwindWithFramePointer(TLCrashThreadState* caller) const {
    const int fpRegister = current_.fpRegister();
    if (!current_.available(fpRegister)) return TLCrashFrameCorrupted;
    const std::uint64_t fp = current_.get(fpRegister);
    if (fp == 0) return TLCrashFrameNoFrames;
    // The chain must lead away from where the stack began.
    if (havePrevious_ && previous_.available(fpRegister)) {
        const std::uint64_t before = previous_.get(fpRegister);
        if (current_.stackDirection() == TLCrashThreadState::kStackGrowsDown ? fp < before : fp > before)
            return TLCrashFrameCorrupted;
    }
    const unsigned word = current_.registerSize();
    TLCrashMemoryReader reader;
    std::uint64_t savedFp = 0, returnAddress = 0;
    if (reader.readWord(fp, word, &savedFp) != tlcrash::kSuccess ||
        reader.readWord(fp + word, word, &returnAddress) != tlcrash::kSuccess)
        return TLCrashFrameCorrupted;
    TLCrashThreadState next = current_;
    next.clearAll();
    next.set(fpRegister, savedFp);
    next.set(next.pcRegister(), returnAddress);
    // On x86-64 the return address is the last thing the caller pushed: its
    // stack pointer is just above the frame record.
    if (next.cpu() == TLCrashCpu::X86_64) next.set(next.spRegister(), fp + 2 * word);
    *caller = next;
    return TLCrashFrameSuccess;
}
