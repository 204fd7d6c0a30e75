#pragma once

#include <cstdint>

#include "crashreporter/TLCrashMemoryReader.h"

class TLCrashThreadState;

// A call-frame information section in memory: `.eh_frame` of a loaded image
// or `.debug_frame` mapped from its file.
struct TLCrashDwarfSection {
    std::uint64_t address = 0;
    std::uint64_t size = 0;          // UINT64_MAX: runs to its zero terminator
    bool isDebugFrame = false;       // CIE ids and CIE pointers differ between the two
    // Added to the addresses the section holds to get those of the running
    // image: 0 for .eh_frame (its pointers are relocated or pc-relative),
    // the image's load bias for .debug_frame (it holds the file's addresses).
    std::uint64_t addressBias = 0;
    unsigned wordSize = 8;
    const tlcrash::ByteOrder* byteOrder = &tlcrash::nativeByteOrder();
    TLCrashPointerBases bases;       // for text- and data-relative pointers
    // The sorted index that .eh_frame_hdr keeps of .eh_frame: `tableCount`
    // pairs of 4-byte signed offsets from `tableBase` (the header's address),
    // a function's first address and its FDE's, in ascending order. With
    // none (0), the section is searched from its start.
    std::uint64_t tableAddress = 0;
    std::uint64_t tableCount = 0;
    std::uint64_t tableBase = 0;
};

// A common information entry, as far as unwinding needs it.
struct TLCrashDwarfCie {
    std::uint64_t codeAlignment = 1;
    std::int64_t dataAlignment = 1;
    std::uint64_t returnAddressRegister = 0;  // a DWARF register number
    std::uint8_t pointerEncoding = 0;         // of the FDEs' addresses ('R')
    bool signalFrame = false;                 // 'S': the caller's pc is exact
    bool hasAugmentationData = false;         // 'z': FDEs carry augmentation data too
    std::uint64_t instructions = 0;           // the initial instructions
    std::uint64_t instructionsEnd = 0;
};

// The frame description entry that covers one pc.
struct TLCrashDwarfFde {
    TLCrashDwarfCie cie;
    std::uint64_t pcStart = 0;  // running addresses, [pcStart, pcEnd)
    std::uint64_t pcEnd = 0;
    std::uint64_t instructions = 0;
    std::uint64_t instructionsEnd = 0;
};

// Finds the FDE of `section` whose range holds `pc`: through the sorted
// index when the section has one (a binary search, then the one FDE it
// names), else walking the entries from the start, where a length of 0 or
// the section's end ends the search. TLCrashFrameNotSupported: this section
// has nothing for the pc. Entries that cannot be read give
// TLCrashFrameInvalidArgument or TLCrashFrameNotSupported. Async-signal-safe.
int TLCrashDwarfFindFde(TLCrashMemoryReader& reader, const TLCrashDwarfSection& section, std::uint64_t pc,
                        TLCrashDwarfFde* fde);

// Runs the CIE's initial instructions and the FDE's up to `pc`, then
// applies the rules to `current` (the frame the pc is in) to make `caller`:
// the CFA becomes the caller's stack pointer, registers with a rule get
// their saved value, callee-preserved registers without one keep theirs,
// and the rest are unknown; the return address becomes the caller's pc.
//
// Limits: rules for DWARF registers 0 to 99 (rules for higher numbers are
// read and ignored), 6 remembered rule sets. DW_CFA_remember_state saves a
// copy of the rules in force; DW_CFA_restore_state with nothing saved gives
// TLCrashFrameInvalidArgument; an unknown instruction gives
// TLCrashFrameNotSupported. Async-signal-safe; uses some 20 KiB of stack.
int TLCrashDwarfUnwind(TLCrashMemoryReader& reader, const TLCrashDwarfSection& section, const TLCrashDwarfFde& fde,
                       std::uint64_t pc, const TLCrashThreadState& current, TLCrashThreadState* caller);
