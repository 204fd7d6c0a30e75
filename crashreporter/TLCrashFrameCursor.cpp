/*
 * Produces one thread's frames one at a time from a captured register state, through a cursor that
 * keeps the current and previous frame states. Each step after the first tries, in order, the
 * return-address-on-stack step, a DWARF step through the image that holds the pc, and the
 * frame-pointer chain, and keeps the first result that succeeds. The state exactPc_ says whether
 * the current pc is a return address, which decides whether tables are searched at pc or at pc -
 * 1. All three steps share one memory reader and an eight-entry FDE cache, so the cursor must be
 * driven from a single thread.
 */
#include "crashreporter/TLCrashFrameCursor.h"

#include "crashreporter/TLCrashDwarfFrame.h"
#include "crashreporter/TLCrashFrameError.h"
#include "crashreporter/TLCrashImage.h"
#include "crashreporter/TLCrashImageLookup.h"

// Maps each frame error code to a fixed string literal, so nothing is allocated; any code not
// listed, such as -1 or 8, falls to the default text.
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

namespace {

// The call-frame section of `image` as the DWARF reader takes it.
TLCrashDwarfSection sectionOf(const TLCrashImage& image, bool debugFrame) {
    const TLCrashImage::Section& found = debugFrame ? image.debugFrame() : image.ehFrame();
    TLCrashDwarfSection section;
    section.address = found.address;
    section.size = found.size;
    section.isDebugFrame = debugFrame;
    // The bias is passed only for .debug_frame, which is mapped from the file and holds link-time
    // addresses; .eh_frame is read where it was loaded.
    section.addressBias = debugFrame ? image.bias() : 0;
    section.wordSize = image.is64Bit() ? 8 : 4;
    section.byteOrder = &image.byteOrder();
    // Only .eh_frame has the binary-search index from .eh_frame_hdr; for .debug_frame the table
    // fields keep their defaults.
    if (!debugFrame) {
        section.tableAddress = image.ehFrameIndex().address;
        section.tableCount = image.ehFrameIndex().count;
        section.tableBase = image.ehFrameIndex().base;
    }
    return section;
}

}  // namespace

// previous_ starts as a state of the same processor; havePrevious_ stays false until the first
// real step, so the frame-pointer direction check ignores it until then.
TLCrashFrameCursor::TLCrashFrameCursor(const TLCrashImageLookup* images, const TLCrashThreadState& state)
    : images_(images), previous_(state.cpu()), current_(state) {}

int TLCrashFrameCursor::getRegister(int reg, std::uint64_t* value) const {
    // A negative or out-of-range register number is reported the same way as a register the
    // current frame does not know.
    if (reg < 0 || reg >= current_.registerCount() || !current_.available(reg)) return TLCrashFrameNotSupported;
    *value = current_.get(reg);
    return TLCrashFrameSuccess;
}

int TLCrashFrameCursor::next() {
    // The first call produces the initial state unchanged and reads no memory.
    if (depth_ == 0) {
        depth_ = 1;
        return TLCrashFrameSuccess;
    }
    TLCrashThreadState caller(current_.cpu());
    // exactPc_ is saved because the DWARF step overwrites it when it succeeds and the fallbacks
    // clear it, while a step that fails overall must leave the cursor exactly as it was.
    const bool wasExact = exactPc_;
    int result = unwindFromStackTop(&caller);
    if (result == TLCrashFrameSuccess) {
        exactPc_ = false;
    } else {
        result = unwindWithDwarf(&caller);
        if (result != TLCrashFrameSuccess) {
            exactPc_ = false;
            result = unwindWithFramePointer(&caller);
        }
    }
    // On failure only the last unwinder's error is returned, and current_, previous_ and depth_
    // stay unchanged.
    if (result != TLCrashFrameSuccess) {
        exactPc_ = wasExact;
        return result;
    }
    const int pc = caller.pcRegister();
    // A caller whose pc is unknown or at or below kLowestPc (say 0 or 0x1000) ends the walk
    // without being produced as a frame.
    if (!caller.available(pc) || caller.get(pc) <= kLowestPc) return TLCrashFrameNoFrames;
    previous_ = current_;
    current_ = caller;
    havePrevious_ = true;
    ++depth_;
    return TLCrashFrameSuccess;
}

int TLCrashFrameCursor::unwindFromStackTop(TLCrashThreadState* caller) {
    // Only where the pc is exact (the faulting instruction itself) and on
    // x86-64, where a call leaves its return address on top of the stack:
    // a jump through a bad pointer faults before the callee pushed anything.
    if (!exactPc_ || !images_ || current_.cpu() != TLCrashCpu::X86_64) return TLCrashFrameNotSupported;
    const int pcRegister = current_.pcRegister();
    const int spRegister = current_.spRegister();
    if (!current_.available(pcRegister) || !current_.available(spRegister)) return TLCrashFrameNotSupported;
    // A pc inside an image is left to its call-frame tables.
    if (images_->find(current_.get(pcRegister))) return TLCrashFrameNotSupported;
    // Example with 8-byte registers: sp 0x7ffc1000 gives the return address read from 0x7ffc1000
    // and a caller sp of 0x7ffc1008.
    const std::uint64_t sp = current_.get(spRegister);
    const unsigned word = current_.registerSize();
    std::uint64_t returnAddress = 0;
    reader_.setByteOrder(tlcrash::nativeByteOrder());
    // The word is read in native order, since it is this process's own stack.
    if (reader_.readWord(sp, word, &returnAddress) != tlcrash::kSuccess) return TLCrashFrameCorrupted;
    // Only a word that leads back into code is taken for a return address.
    if (returnAddress <= kLowestPc || !images_->find(returnAddress - 1)) return TLCrashFrameNotSupported;
    TLCrashThreadState next = current_;
    // Only registers a callee preserves stay valid in the caller; pc and sp are then set
    // explicitly.
    next.clearAllButCalleePreserved();
    next.set(pcRegister, returnAddress);
    next.set(spRegister, sp + word);
    *caller = next;
    return TLCrashFrameSuccess;
}

int TLCrashFrameCursor::findFde(const TLCrashImage& image, bool debugFrame, const TLCrashDwarfSection& section,
                                std::uint64_t pc, TLCrashDwarfFde* fde) {
    // The cache matches on the image pointer, the section kind and the FDE's half-open range
    // [pcStart, pcEnd), so an FDE found in .eh_frame is never reused for a .debug_frame lookup.
    for (const KeptFde& kept : kept_) {
        if (kept.image == &image && kept.debugFrame == debugFrame && pc >= kept.fde.pcStart && pc < kept.fde.pcEnd) {
            *fde = kept.fde;
            return TLCrashFrameSuccess;
        }
    }
    const int result = TLCrashDwarfFindFde(reader_, section, pc, fde);
    if (result == TLCrashFrameSuccess) {
        // Slots are replaced round-robin: with nextKept_ at 7 the FDE goes into slot 7 and
        // nextKept_ wraps to 0. Only successful lookups are stored.
        KeptFde& slot = kept_[nextKept_];
        nextKept_ = (nextKept_ + 1) % kKeptFdes;
        slot.image = &image;
        slot.debugFrame = debugFrame;
        slot.fde = *fde;
    }
    return result;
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

    // DWARF data is decoded in the image's own byte order, which may differ from the one the other
    // unwinders set.
    reader_.setByteOrder(image->byteOrder());
    // .eh_frame is tried before .debug_frame. If neither section is present the result stays
    // TLCrashFrameNoFrames; otherwise the last failure from either section is returned.
    int result = TLCrashFrameNoFrames;
    for (const bool debugFrame : {false, true}) {
        if (!(debugFrame ? image->debugFrame() : image->ehFrame()).present) continue;
        const TLCrashDwarfSection section = sectionOf(*image, debugFrame);
        TLCrashDwarfFde fde;
        result = findFde(*image, debugFrame, section, lookup, &fde);
        if (result != TLCrashFrameSuccess) continue;
        result = TLCrashDwarfUnwind(reader_, section, fde, lookup, current_, caller);
        if (result == TLCrashFrameSuccess) {
            // The caller's pc stays exact only when this FDE's CIE marks a signal frame, whose
            // saved pc is the interrupted instruction rather than a return address.
            exactPc_ = fde.cie.signalFrame;
            return result;
        }
    }
    return result;
}

int TLCrashFrameCursor::unwindWithFramePointer(TLCrashThreadState* caller) {
    const int fpRegister = current_.fpRegister();
    if (!current_.available(fpRegister)) return TLCrashFrameCorrupted;
    const std::uint64_t fp = current_.get(fpRegister);
    if (fp == 0) return TLCrashFrameNoFrames;
    // The chain must lead away from where the stack began.
    if (havePrevious_ && previous_.available(fpRegister)) {
        const std::uint64_t before = previous_.get(fpRegister);
        // Example with a stack that grows down: previous fp 0x7ffc2000 and current fp 0x7ffc1f00
        // is a chain moving back toward the stack top, so the step is refused.
        if (current_.stackDirection() == TLCrashThreadState::kStackGrowsDown ? fp < before : fp > before)
            return TLCrashFrameCorrupted;
    }
    const unsigned word = current_.registerSize();
    reader_.setByteOrder(tlcrash::nativeByteOrder());
    // The frame record is two words at fp: the saved fp, then the return address. With fp
    // 0x7ffc2000 and 8-byte words they are read from 0x7ffc2000 and 0x7ffc2008.
    std::uint64_t savedFp = 0, returnAddress = 0;
    if (reader_.readWord(fp, word, &savedFp) != tlcrash::kSuccess ||
        reader_.readWord(fp + word, word, &returnAddress) != tlcrash::kSuccess)
        return TLCrashFrameCorrupted;
    TLCrashThreadState next = current_;
    // Unlike the stack-top step, every register is cleared, because the chain says nothing about
    // the others.
    next.clearAll();
    next.set(fpRegister, savedFp);
    next.set(next.pcRegister(), returnAddress);
    // On x86-64 the return address is the last thing the caller pushed: its
    // stack pointer is just above the frame record.
    if (next.cpu() == TLCrashCpu::X86_64) next.set(next.spRegister(), fp + 2 * word);
    *caller = next;
    return TLCrashFrameSuccess;
}
