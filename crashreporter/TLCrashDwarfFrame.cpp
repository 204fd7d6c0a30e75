/*
 * Finds the frame description entry that covers a pc and runs its call frame instructions to
 * rebuild the caller's registers. TLCrashDwarfFindFde either binary-searches the index given by
 * tableAddress and tableCount, or walks the section's entries in order, parsing each header and,
 * through a one-entry cache, the CIE an FDE names. TLCrashDwarfUnwind runs the CIE's instructions,
 * keeps their row for restore, runs the FDE's instructions up to pc, computes the CFA and applies
 * each register rule to a copy of the current state.
 */
#include "crashreporter/TLCrashDwarfFrame.h"

#include "crashreporter/TLCrashDwarfExpression.h"
#include "crashreporter/TLCrashFrameError.h"
#include "crashreporter/TLCrashThreadState.h"

using namespace tlcrash;

namespace {

// Rules are kept only for DWARF registers 0 to 99; setRule drops rules for higher numbers.
constexpr int kMaxRules = 100;
constexpr int kMaxRememberedStates = 6;

// The header of one entry: where its content starts and ends, and its CIE
// id or pointer.
struct EntryHeader {
    std::uint64_t start = 0;       // the length field
    std::uint64_t idField = 0;     // where the CIE id or pointer lies
    std::uint64_t content = 0;     // just after the id
    std::uint64_t end = 0;
    // The raw id field: 0 or all ones marks a CIE, and anything else is an FDE's CIE pointer,
    // which readFde resolves.
    std::uint64_t id = 0;
    bool is64 = false;
    bool terminator = false;
};

// Reads a 4-byte length, or 0xffffffff and then an 8-byte length for the 64-bit format. The length
// counts the bytes after the length field, so a 32-bit entry of length 20 at 0x100 ends at 0x118.
// Length 0 marks a terminator and leaves end, id and content unset.
int readEntryHeader(TLCrashMemoryReader& reader, std::uint64_t at, std::uint64_t sectionEnd, EntryHeader* header) {
    header->start = at;
    std::uint32_t length32 = 0;
    if (at + 4 > sectionEnd || reader.read32(at, &length32) != kSuccess) return TLCrashFrameInvalidArgument;
    std::uint64_t length = length32;
    std::uint64_t p = at + 4;
    if (length32 == 0xffffffffu) {
        if (p + 8 > sectionEnd || reader.read64(p, &length) != kSuccess) return TLCrashFrameInvalidArgument;
        p += 8;
        header->is64 = true;
    }
    if (length == 0) {
        header->terminator = true;
        return TLCrashFrameSuccess;
    }
    // Compared as length > sectionEnd - p, which cannot wrap because the checks above leave p at
    // most sectionEnd.
    if (length > sectionEnd - p) return TLCrashFrameInvalidArgument;
    header->end = p + length;
    header->idField = p;
    const unsigned idSize = header->is64 ? 8 : 4;
    if (idSize > length) return TLCrashFrameInvalidArgument;
    if (header->is64) {
        if (reader.read64(p, &header->id) != kSuccess) return TLCrashFrameInvalidArgument;
    } else {
        std::uint32_t id = 0;
        if (reader.read32(p, &id) != kSuccess) return TLCrashFrameInvalidArgument;
        header->id = id;
    }
    header->content = p + idSize;
    return TLCrashFrameSuccess;
}

// Without isDebugFrame a CIE has id 0; with it, a CIE's id is all ones in the entry's width,
// 0xffffffff or 0xffffffffffffffff.
bool isCie(const TLCrashDwarfSection& section, const EntryHeader& header) {
    if (!section.isDebugFrame) return header.id == 0;
    return header.is64 ? header.id == ~0ull : header.id == 0xffffffffull;
}

// Every field is read through byte, uleb and sleb, which refuse to start at or past the entry's
// end and fail if a number runs past it.
int parseCie(TLCrashMemoryReader& reader, const TLCrashDwarfSection& section, std::uint64_t sectionEnd,
             std::uint64_t at, TLCrashDwarfCie* cie) {
    EntryHeader header;
    if (int e = readEntryHeader(reader, at, sectionEnd, &header)) return e;
    if (header.terminator || !isCie(section, header)) return TLCrashFrameInvalidArgument;
    std::uint64_t p = header.content;
    const std::uint64_t end = header.end;
    auto byte = [&](std::uint8_t* v) {
        if (p >= end || reader.read8(p, v) != kSuccess) return false;
        ++p;
        return true;
    };
    auto uleb = [&](std::uint64_t* v) {
        std::size_t n = 0;
        if (p >= end || reader.readUleb128(p, v, &n) != kSuccess) return false;
        p += n;
        return p <= end;
    };
    auto sleb = [&](std::int64_t* v) {
        std::size_t n = 0;
        if (p >= end || reader.readSleb128(p, v, &n) != kSuccess) return false;
        p += n;
        return p <= end;
    };

    std::uint8_t version = 0;
    if (!byte(&version)) return TLCrashFrameInvalidArgument;
    // Only CIE versions 1, 3 and 4 are read; any other gives TLCrashFrameNotSupported rather than
    // TLCrashFrameInvalidArgument.
    if (version != 1 && version != 3 && version != 4) return TLCrashFrameNotSupported;

    char augmentation[16] = {};
    std::size_t augmentationLength = 0;
    for (;;) {
        std::uint8_t c = 0;
        if (!byte(&c)) return TLCrashFrameInvalidArgument;
        if (c == 0) break;
        // The buffer holds up to 15 letters plus its zero; a longer augmentation string is
        // refused.
        if (augmentationLength + 1 >= sizeof augmentation) return TLCrashFrameNotSupported;
        augmentation[augmentationLength++] = static_cast<char>(c);
    }
    if (version == 4) {
        std::uint8_t addressSize = 0, segmentSize = 0;
        if (!byte(&addressSize) || !byte(&segmentSize)) return TLCrashFrameInvalidArgument;
    }
    if (!uleb(&cie->codeAlignment) || !sleb(&cie->dataAlignment)) return TLCrashFrameInvalidArgument;
    // Version 1 stores the return address register in one byte; versions 3 and 4 store it as
    // ULEB128.
    if (version == 1) {
        std::uint8_t reg = 0;
        if (!byte(&reg)) return TLCrashFrameInvalidArgument;
        cie->returnAddressRegister = reg;
    } else if (!uleb(&cie->returnAddressRegister)) {
        return TLCrashFrameInvalidArgument;
    }
    cie->pointerEncoding = 0x00;  // absolute unless 'R' says otherwise
    cie->signalFrame = false;
    cie->hasAugmentationData = augmentation[0] == 'z';

    if (augmentation[0] == 'z') {
        std::uint64_t dataLength = 0;
        if (!uleb(&dataLength) || dataLength > end - p) return TLCrashFrameInvalidArgument;
        const std::uint64_t dataEnd = p + dataLength;
        // Letters this walker does not know are passed over with the rest of
        // the augmentation data, whose length the 'z' gave.
        for (std::size_t i = 1; i < augmentationLength; ++i) {
            const char letter = augmentation[i];
            // 'R' sets the encoding of the FDEs' pc fields; 'L' has only its encoding byte read
            // and dropped.
            if (letter == 'R') {
                if (!byte(&cie->pointerEncoding)) return TLCrashFrameInvalidArgument;
            } else if (letter == 'L') {
                std::uint8_t encoding = 0;
                if (!byte(&encoding)) return TLCrashFrameInvalidArgument;
            } else if (letter == 'P') {
                std::uint8_t encoding = 0;
                if (!byte(&encoding)) return TLCrashFrameInvalidArgument;
                // 'P' is an encoding byte and then the personality pointer in that encoding; the
                // pointer's value is discarded, and only its size moves p.
                std::uint64_t personality = 0;
                std::size_t n = 0;
                TLCrashPointerBases bases = section.bases;
                if (reader.readEncodedPointer(p, encoding, bases, section.wordSize, &personality, &n) != kSuccess)
                    break;  // its size is unknown; the data's length still gets us past it
                p += n;
            } else if (letter == 'S') {
                cie->signalFrame = true;
            } else {
                break;
            }
            if (p > dataEnd) return TLCrashFrameInvalidArgument;
        }
        p = dataEnd;
    } else if (augmentation[0] == 'e' && augmentation[1] == 'h') {
        p += section.wordSize;  // the old form: one word of exception data
    } else if (augmentationLength != 0) {
        return TLCrashFrameNotSupported;  // without 'z' its data's length is unknown
    }
    // Catches the 'eh' word, or anything read above, running past the entry.
    if (p > end) return TLCrashFrameInvalidArgument;
    cie->instructions = p;
    cie->instructionsEnd = end;
    return TLCrashFrameSuccess;
}

}  // namespace

namespace {

// The CIE last parsed, kept while the entries of one section are searched.
struct CieCache {
    // The address of the CIE's length field. valid is cleared before each parse, so a failed parse
    // never leaves a half-filled cie marked valid.
    std::uint64_t address = 0;
    bool valid = false;
    TLCrashDwarfCie cie;
};

// Whether the FDE whose header is `header` covers `pc`; when it does, its
// rules go to `fde`. *covers stays false for one that does not.
int readFde(TLCrashMemoryReader& reader, const TLCrashDwarfSection& section, std::uint64_t sectionEnd,
            const EntryHeader& header, CieCache& cache, std::uint64_t pc, TLCrashDwarfFde* fde, bool* covers) {
    *covers = false;
    // With isDebugFrame the id is an offset from the section's start; otherwise it counts back
    // from the id field itself, so id 0x40 at field 0x1010 names the CIE at 0x0fd0. An id larger
    // than the field's address would wrap and is rejected.
    std::uint64_t cieAddress = 0;
    if (section.isDebugFrame) {
        cieAddress = section.address + header.id;
    } else {
        if (header.id > header.idField) return TLCrashFrameInvalidArgument;
        cieAddress = header.idField - header.id;
    }
    if (!cache.valid || cieAddress != cache.address) {
        cache.valid = false;
        if (int e = parseCie(reader, section, sectionEnd, cieAddress, &cache.cie)) return e;
        cache.address = cieAddress;
        cache.valid = true;
    }
    const TLCrashDwarfCie& cie = cache.cie;

    std::uint64_t p = header.content;
    std::uint64_t start = 0, range = 0;
    std::size_t n = 0;
    // With isDebugFrame the pc fields are absolute words (encoding 0); otherwise the CIE's 'R'
    // encoding decides.
    const std::uint8_t encoding = section.isDebugFrame ? 0x00 : cie.pointerEncoding;
    // kNotFound from the reader gives TLCrashFrameInvalidArgument; any other reader error gives
    // TLCrashFrameNotSupported.
    if (int e = reader.readEncodedPointer(p, encoding, section.bases, section.wordSize, &start, &n))
        return e == kNotFound ? TLCrashFrameInvalidArgument : TLCrashFrameNotSupported;
    // The range follows the start; masking with 0x0f keeps only the number's format bits, so a
    // start relative to some base still gives a plain length.
    p += n;
    // The range is a plain number in the same format.
    if (int e = reader.readEncodedPointer(p, encoding & 0x0f, section.bases, section.wordSize, &range, &n))
        return e == kNotFound ? TLCrashFrameInvalidArgument : TLCrashFrameNotSupported;
    p += n;
    // Only the start gets addressBias; the range is a length and needs none.
    start += section.addressBias;
    // pc - start >= range is used instead of pc >= start + range, which could wrap; an FDE with
    // range 0 covers nothing.
    if (pc < start || pc - start >= range) return TLCrashFrameSuccess;

    // Only a CIE with 'z' gives its FDEs an augmentation length, and that data is skipped whole.
    if (cie.hasAugmentationData) {
        std::uint64_t dataLength = 0;
        if (reader.readUleb128(p, &dataLength, &n) != kSuccess) return TLCrashFrameInvalidArgument;
        p += n;
        if (dataLength > header.end - p) return TLCrashFrameInvalidArgument;
        p += dataLength;
    }
    if (p > header.end) return TLCrashFrameInvalidArgument;
    fde->cie = cie;
    fde->pcStart = start;
    fde->pcEnd = start + range;
    fde->instructions = p;
    fde->instructionsEnd = header.end;
    *covers = true;
    return TLCrashFrameSuccess;
}

// A 4-byte signed offset of the index from its base.
int readIndexAddress(TLCrashMemoryReader& reader, const TLCrashDwarfSection& section, std::uint64_t at,
                     std::uint64_t* address) {
    // The stored 32-bit value is sign-extended and added to tableBase; with 4-byte words the sum
    // is cut to 32 bits, so 0xfffffff0 over base 0x1000 gives 0x0ff0.
    std::uint32_t raw = 0;
    if (reader.read32(at, &raw) != kSuccess) return TLCrashFrameInvalidArgument;
    const auto offset = static_cast<std::int64_t>(static_cast<std::int32_t>(raw));
    std::uint64_t value = section.tableBase + static_cast<std::uint64_t>(offset);
    if (section.wordSize == 4) value &= 0xffffffffu;
    *address = value;
    return TLCrashFrameSuccess;
}

// The index's last entry that starts at or below `pc`, and its FDE.
int findFdeByIndex(TLCrashMemoryReader& reader, const TLCrashDwarfSection& section, std::uint64_t sectionEnd,
                   std::uint64_t pc, TLCrashDwarfFde* fde) {
    // Each index entry is two such 4-byte values: a function's start, then its FDE's address.
    constexpr std::uint64_t kEntrySize = 8;
    std::uint64_t low = 0, high = section.tableCount;  // the entry sought lies below `high`
    // Finds the first entry whose start is above pc; the one before it is the last starting at or
    // below pc. Starts 0x100, 0x200 and 0x300 with pc 0x250 end with low 2, so entry 1 (start
    // 0x200) is used.
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        std::uint64_t start = 0;
        if (int e = readIndexAddress(reader, section, section.tableAddress + middle * kEntrySize, &start)) return e;
        if (start <= pc) low = middle + 1;
        else high = middle;
    }
    // pc lies below every start in the index.
    if (low == 0) return TLCrashFrameNotSupported;
    std::uint64_t entry = 0;
    if (int e = readIndexAddress(reader, section, section.tableAddress + (low - 1) * kEntrySize + 4, &entry)) return e;
    // The FDE address from the index must fall inside the section before its header is read.
    if (entry < section.address || entry >= sectionEnd) return TLCrashFrameInvalidArgument;

    EntryHeader header;
    if (int e = readEntryHeader(reader, entry, sectionEnd, &header)) return e;
    if (header.terminator || isCie(section, header)) return TLCrashFrameInvalidArgument;
    CieCache cache;
    bool covers = false;
    if (int e = readFde(reader, section, sectionEnd, header, cache, pc, fde, &covers)) return e;
    // Between two functions, or past the last: no rules for this pc.
    return covers ? TLCrashFrameSuccess : TLCrashFrameNotSupported;
}

}  // namespace

int TLCrashDwarfFindFde(TLCrashMemoryReader& reader, const TLCrashDwarfSection& section, std::uint64_t pc,
                        TLCrashDwarfFde* fde) {
    // The section end, held at UINT64_MAX when size is UINT64_MAX or address + size would wrap, so
    // every later bound check has one limit.
    const std::uint64_t sectionEnd =
        section.size == UINT64_MAX || section.address + section.size < section.address ? UINT64_MAX
                                                                                       : section.address + section.size;
    // The index is used only without isDebugFrame and only when it has entries; otherwise every
    // entry is read in order.
    if (section.tableCount > 0 && !section.isDebugFrame) return findFdeByIndex(reader, section, sectionEnd, pc, fde);

    CieCache cache;
    // Each entry's end is the next one's start; CIEs are passed over, and the first FDE that
    // covers pc wins. A terminator or the section end gives TLCrashFrameNotSupported, while a
    // malformed entry stops the search with its own error.
    for (std::uint64_t at = section.address; at < sectionEnd;) {
        EntryHeader header;
        if (int e = readEntryHeader(reader, at, sectionEnd, &header)) return e;
        if (header.terminator) break;
        at = header.end;
        if (isCie(section, header)) continue;
        bool covers = false;
        if (int e = readFde(reader, section, sectionEnd, header, cache, pc, fde, &covers)) return e;
        if (covers) return TLCrashFrameSuccess;
    }
    return TLCrashFrameNotSupported;
}

namespace {

// kUnspecified is the zero value, so a fresh RuleSet holds no rule for any register.
enum RuleKind : std::uint8_t {
    kUnspecified,     // no rule: a callee-preserved register keeps its value
    kUndefined,       // the caller's value is lost
    kSameValue,
    kOffset,          // saved at CFA + value
    kValOffset,       // is CFA + value
    kRegister,        // is in register `value`
    kExpression,      // saved at the address the expression at `value` gives
    kValExpression,   // is what the expression at `value` gives
};

// `value` is a byte offset for kOffset and kValOffset, a DWARF register number for kRegister, and
// the expression's address for the two expression kinds, with its byte count in expressionLength.
struct Rule {
    RuleKind kind = kUnspecified;
    std::uint32_t expressionLength = 0;
    std::int64_t value = 0;
};

// The CFA expression, like a register's, is kept as an address and length in the reader's memory
// and run only in TLCrashDwarfUnwind.
struct RuleSet {
    // The CFA: a register plus an offset, or an expression.
    bool cfaIsExpression = false;
    std::uint64_t cfaRegister = 0;
    std::int64_t cfaOffset = 0;
    std::uint64_t cfaExpression = 0;
    std::uint64_t cfaExpressionLength = 0;
    Rule rules[kMaxRules];
};

// levels_[depth_] is the row in force, and the levels below it are rows saved by remember_state;
// initial_ is the row restore copies from. One object runs the CIE and then the FDE, so the FDE
// continues from the CIE's rules.
class CfaProgram {
public:
    CfaProgram(TLCrashMemoryReader& reader, const TLCrashDwarfSection& section, const TLCrashDwarfCie& cie)
        : reader_(reader), section_(section), cie_(cie) {}

    // Runs [start, end); stops once the location passes `pc`.
    int run(std::uint64_t start, std::uint64_t end, std::uint64_t location, std::uint64_t pc);
    // Must be called between the CIE run and the FDE run; before it, restore and restore_extended
    // copy from an all-unspecified row.
    void keepInitialRules() { initial_ = current(); }
    const RuleSet& current() const { return levels_[depth_]; }

private:
    RuleSet& rules() { return levels_[depth_]; }
    void setRule(std::uint64_t reg, RuleKind kind, std::int64_t value, std::uint32_t length = 0) {
        if (reg >= kMaxRules) return;  // beyond every register this walker restores
        rules().rules[reg] = Rule{kind, length, value};
    }

    TLCrashMemoryReader& reader_;
    const TLCrashDwarfSection& section_;
    const TLCrashDwarfCie& cie_;
    RuleSet levels_[kMaxRememberedStates + 1];
    int depth_ = 0;
    RuleSet initial_;
};

// `location` is the pc the row in force applies to; the run returns success as soon as an advance
// or set_loc moves it beyond `pc`, leaving the rules from just before that instruction.
int CfaProgram::run(std::uint64_t start, std::uint64_t end, std::uint64_t location, std::uint64_t pc) {
    std::uint64_t p = start;
    auto byte = [&](std::uint8_t* v) {
        if (p >= end || reader_.read8(p, v) != kSuccess) return false;
        ++p;
        return true;
    };
    // A 1, 2 or 4-byte operand; it fails without reading when the operand would pass the end.
    auto fixed = [&](unsigned size, std::uint64_t* v) {
        if (p + size > end) return false;
        int e = kSuccess;
        if (size == 1) {
            std::uint8_t b = 0;
            e = reader_.read8(p, &b);
            *v = b;
        } else if (size == 2) {
            std::uint16_t b = 0;
            e = reader_.read16(p, &b);
            *v = b;
        } else {
            std::uint32_t b = 0;
            e = reader_.read32(p, &b);
            *v = b;
        }
        p += size;
        return e == kSuccess;
    };
    auto uleb = [&](std::uint64_t* v) {
        std::size_t n = 0;
        if (p >= end || reader_.readUleb128(p, v, &n) != kSuccess) return false;
        p += n;
        return p <= end;
    };
    auto sleb = [&](std::int64_t* v) {
        std::size_t n = 0;
        if (p >= end || reader_.readSleb128(p, v, &n) != kSuccess) return false;
        p += n;
        return p <= end;
    };
    // Steps in code alignment units: with codeAlignment 4, a delta of 3 moves location by 12.
    auto advance = [&](std::uint64_t delta) {
        location += delta * cie_.codeAlignment;
        return location <= pc;
    };
    const std::int64_t dataAlignment = cie_.dataAlignment;

    while (p < end) {
        std::uint8_t op = 0;
        if (!byte(&op)) return TLCrashFrameInvalidArgument;
        // The top two bits pick advance_loc, offset or restore, with the low six bits as operand;
        // only a zero top leaves a whole operation byte for the switch.
        const std::uint8_t high = op & 0xc0;
        const std::uint8_t low = op & 0x3f;
        std::uint64_t reg = 0, a = 0;
        std::int64_t s = 0;
        if (high == 0x40) {  // DW_CFA_advance_loc
            if (!advance(low)) return TLCrashFrameSuccess;
            continue;
        }
        if (high == 0x80) {  // DW_CFA_offset
            if (!uleb(&a)) return TLCrashFrameInvalidArgument;
            // The saved slot is factored: operand 2 with dataAlignment -8 gives the rule CFA - 16.
            setRule(low, kOffset, static_cast<std::int64_t>(a) * dataAlignment);
            continue;
        }
        if (high == 0xc0) {  // DW_CFA_restore
            if (low < kMaxRules) rules().rules[low] = initial_.rules[low];
            continue;
        }
        switch (op) {
        case 0x00: break;  // nop
        case 0x01: {       // set_loc
            std::uint64_t target = 0;
            std::size_t n = 0;
            if (reader_.readEncodedPointer(p, cie_.pointerEncoding, section_.bases, section_.wordSize, &target, &n))
                return TLCrashFrameInvalidArgument;
            p += n;
            // set_loc gives an absolute pc in the CIE's pointer encoding, biased like an FDE's
            // start.
            location = target + section_.addressBias;
            if (location > pc) return TLCrashFrameSuccess;
            break;
        }
        case 0x02:
        case 0x03:
        case 0x04: {  // advance_loc1, 2, 4
            const unsigned size = op == 0x02 ? 1 : op == 0x03 ? 2 : 4;
            if (!fixed(size, &a)) return TLCrashFrameInvalidArgument;
            if (!advance(a)) return TLCrashFrameSuccess;
            break;
        }
        case 0x05:  // offset_extended
            if (!uleb(&reg) || !uleb(&a)) return TLCrashFrameInvalidArgument;
            setRule(reg, kOffset, static_cast<std::int64_t>(a) * dataAlignment);
            break;
        case 0x06:  // restore_extended
            if (!uleb(&reg)) return TLCrashFrameInvalidArgument;
            if (reg < kMaxRules) rules().rules[reg] = initial_.rules[reg];
            break;
        case 0x07:  // undefined
            if (!uleb(&reg)) return TLCrashFrameInvalidArgument;
            setRule(reg, kUndefined, 0);
            break;
        case 0x08:  // same_value
            if (!uleb(&reg)) return TLCrashFrameInvalidArgument;
            setRule(reg, kSameValue, 0);
            break;
        case 0x09:  // register
            if (!uleb(&reg) || !uleb(&a)) return TLCrashFrameInvalidArgument;
            setRule(reg, kRegister, static_cast<std::int64_t>(a));
            break;
        case 0x0a:  // remember_state: the rules in force are kept, and stay in force
            // A seventh nested remember_state is refused, since levels_ has room for six saved
            // rows.
            if (depth_ >= kMaxRememberedStates) return TLCrashFrameNotSupported;
            levels_[depth_ + 1] = levels_[depth_];
            ++depth_;
            break;
        case 0x0b:  // restore_state
            if (depth_ == 0) return TLCrashFrameInvalidArgument;
            --depth_;
            break;
        case 0x0c:  // def_cfa
            if (!uleb(&reg) || !uleb(&a)) return TLCrashFrameInvalidArgument;
            rules().cfaIsExpression = false;
            rules().cfaRegister = reg;
            rules().cfaOffset = static_cast<std::int64_t>(a);
            break;
        case 0x0d:  // def_cfa_register
            // Only the register changes; the offset stays.
            if (!uleb(&reg)) return TLCrashFrameInvalidArgument;
            rules().cfaIsExpression = false;
            rules().cfaRegister = reg;
            break;
        case 0x0e:  // def_cfa_offset
            if (!uleb(&a)) return TLCrashFrameInvalidArgument;
            rules().cfaOffset = static_cast<std::int64_t>(a);
            break;
        case 0x0f:  // def_cfa_expression
            // The expression is not run here: its place and length are kept and p steps past it. a
            // > end - p cannot wrap because uleb leaves p at most end.
            if (!uleb(&a) || a > end - p) return TLCrashFrameInvalidArgument;
            rules().cfaIsExpression = true;
            rules().cfaExpression = p;
            rules().cfaExpressionLength = a;
            p += a;
            break;
        case 0x10:    // expression
        case 0x16: {  // val_expression
            // The length must also fit a Rule's 32-bit expressionLength.
            if (!uleb(&reg) || !uleb(&a) || a > end - p || a > UINT32_MAX) return TLCrashFrameInvalidArgument;
            setRule(reg, op == 0x10 ? kExpression : kValExpression, static_cast<std::int64_t>(p),
                    static_cast<std::uint32_t>(a));
            p += a;
            break;
        }
        case 0x11:  // offset_extended_sf
            if (!uleb(&reg) || !sleb(&s)) return TLCrashFrameInvalidArgument;
            setRule(reg, kOffset, s * dataAlignment);
            break;
        case 0x12:  // def_cfa_sf
            if (!uleb(&reg) || !sleb(&s)) return TLCrashFrameInvalidArgument;
            rules().cfaIsExpression = false;
            rules().cfaRegister = reg;
            // The _sf forms factor the signed offset: offset -2 with dataAlignment -8 gives CFA =
            // register + 16.
            rules().cfaOffset = s * dataAlignment;
            break;
        case 0x13:  // def_cfa_offset_sf
            if (!sleb(&s)) return TLCrashFrameInvalidArgument;
            rules().cfaOffset = s * dataAlignment;
            break;
        case 0x14:  // val_offset
            if (!uleb(&reg) || !uleb(&a)) return TLCrashFrameInvalidArgument;
            setRule(reg, kValOffset, static_cast<std::int64_t>(a) * dataAlignment);
            break;
        case 0x15:  // val_offset_sf
            if (!uleb(&reg) || !sleb(&s)) return TLCrashFrameInvalidArgument;
            setRule(reg, kValOffset, s * dataAlignment);
            break;
        case 0x2e:  // GNU_args_size: what a call pushed; nothing to restore
            if (!uleb(&a)) return TLCrashFrameInvalidArgument;
            break;
        default: return TLCrashFrameNotSupported;
        }
    }
    return TLCrashFrameSuccess;
}

}  // namespace

int TLCrashDwarfUnwind(TLCrashMemoryReader& reader, const TLCrashDwarfSection& section, const TLCrashDwarfFde& fde,
                       std::uint64_t pc, const TLCrashThreadState& current, TLCrashThreadState* caller) {
    // The CIE's instructions run with pc UINT64_MAX, so no advance stops them; their final row
    // becomes initial_, and the FDE's instructions continue from it up to pc.
    CfaProgram program(reader, section, fde.cie);
    if (int e = program.run(fde.cie.instructions, fde.cie.instructionsEnd, fde.pcStart, UINT64_MAX)) return e;
    program.keepInitialRules();
    if (int e = program.run(fde.instructions, fde.instructionsEnd, fde.pcStart, pc)) return e;
    const RuleSet& rules = program.current();
    const unsigned word = section.wordSize;

    std::uint64_t cfa = 0;
    if (rules.cfaIsExpression) {
        if (int e = TLCrashEvaluateDwarfExpression(reader, current, rules.cfaExpression, rules.cfaExpressionLength,
                                                   nullptr, word, &cfa))
            return e;
    } else {
        const int reg = current.registerForDwarf(rules.cfaRegister);
        if (reg < 0 || !current.available(reg)) return TLCrashFrameInvalidRegister;
        // The register's value plus the offset, wrapping modulo 2^64 before the 4-byte mask below.
        cfa = current.get(reg) + static_cast<std::uint64_t>(rules.cfaOffset);
    }
    if (word == 4) cfa &= 0xffffffffu;

    // The caller's state starts as a copy of the current one with clearAllButCalleePreserved
    // applied, so a register without a rule stays as that call leaves it.
    TLCrashThreadState next = current;
    next.clearAllButCalleePreserved();
    bool spSet = false;
    // Registers the state cannot map are skipped, but a rule that needs an unavailable register
    // fails with TLCrashFrameInvalidRegister, and an unreadable save slot with
    // TLCrashFrameCorrupted.
    for (int dwarf = 0; dwarf < kMaxRules; ++dwarf) {
        const Rule& rule = rules.rules[dwarf];
        if (rule.kind == kUnspecified) continue;
        const int reg = current.registerForDwarf(static_cast<std::uint64_t>(dwarf));
        if (reg < 0) continue;  // a register this model does not hold
        std::uint64_t value = 0;
        switch (rule.kind) {
        case kUnspecified: continue;
        case kUndefined: next.clear(reg); continue;
        case kSameValue:
            if (!current.available(reg)) continue;
            value = current.get(reg);
            break;
        case kOffset:
            // One word at CFA + offset: with CFA 0x7000 and offset -8 it is read at 0x6ff8.
            if (reader.readWord(cfa + static_cast<std::uint64_t>(rule.value), word, &value) != kSuccess)
                return TLCrashFrameCorrupted;
            break;
        case kValOffset: value = cfa + static_cast<std::uint64_t>(rule.value); break;
        case kRegister: {
            const int from = current.registerForDwarf(static_cast<std::uint64_t>(rule.value));
            if (from < 0 || !current.available(from)) return TLCrashFrameInvalidRegister;
            value = current.get(from);
            break;
        }
        case kExpression:
        case kValExpression: {
            std::uint64_t address = 0;
            // The expression starts with the CFA on the stack; its result is an address for
            // kExpression and the value itself for kValExpression.
            if (int e = TLCrashEvaluateDwarfExpression(reader, current, static_cast<std::uint64_t>(rule.value),
                                                       rule.expressionLength, &cfa, word, &address))
                return e;
            if (rule.kind == kValExpression) {
                value = address;
            } else if (reader.readWord(address, word, &value) != kSuccess) {
                return TLCrashFrameCorrupted;
            }
            break;
        }
        }
        next.set(reg, value);
        if (reg == current.spRegister()) spSet = true;
    }
    // Unless a rule gave the stack pointer, the caller's stack pointer is the CFA.
    if (!spSet) next.set(current.spRegister(), cfa);

    // The caller's pc is the return address.
    const int returnRegister = current.registerForDwarf(fde.cie.returnAddressRegister);
    if (returnRegister < 0) return TLCrashFrameInvalidRegister;
    // The pc is taken from the return address register as restored in next; when that register is
    // the pc register its rule already set it, and when it holds no value the pc is cleared.
    if (returnRegister != current.pcRegister()) {
        if (next.available(returnRegister)) next.set(current.pcRegister(), next.get(returnRegister));
        else next.clear(current.pcRegister());
    }
    *caller = next;
    return TLCrashFrameSuccess;
}
