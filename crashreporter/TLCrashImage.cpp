/*
 * Builds the description of one loaded ELF image from its headers in memory and, when a path is
 * given, from its file. parse() owns the name and runs readHeaders, which checks the ELF identity
 * and reads the program headers. readFileSections then adds exact section extents and a mapped
 * .debug_frame once the file's build-id matches the one in memory. parseLoaded() reuses an
 * existing record and skips the file entirely. After construction only the accessors read the
 * fields.
 */
#include "crashreporter/TLCrashImage.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "crashreporter/TLCrashMemoryReader.h"
#include "platform/foundation/UniqueFd.h"

using namespace tlcrash;

namespace {

// A bound on e_phnum: headers claiming zero or more than this many program headers are rejected as
// malformed.
constexpr unsigned kMaxProgramHeaders = 4096;
constexpr std::uint32_t kGnuBuildIdNote = 3;  // NT_GNU_BUILD_ID

// The fields of a program header, whatever its class and byte order.
struct ProgramHeader {
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint64_t offset = 0;
    std::uint64_t vaddr = 0;
    std::uint64_t filesz = 0;
    std::uint64_t memsz = 0;
};

// Rounds up to a multiple of 4, the padding of note name and descriptor fields: 5 becomes 8 and 8
// stays 8.
std::uint64_t align4(std::uint64_t v) { return (v + 3) & ~std::uint64_t{3}; }

// Finds a GNU build-id note in [address, address + size).
std::size_t readBuildIdNote(TLCrashMemoryReader& reader, std::uint64_t address, std::uint64_t size,
                            std::uint8_t* out, std::size_t capacity) {
    // Each note is a 12-byte header (name size, descriptor size, type) followed by the padded name
    // and descriptor. With name size 4 and descriptor size 20 at offset 0, the descriptor starts
    // at 16 and the next note at 36.
    std::uint64_t at = 0;
    while (size >= 12 && at <= size - 12) {
        std::uint32_t nameSize = 0, descSize = 0, type = 0;
        if (reader.read32(address + at, &nameSize) || reader.read32(address + at + 4, &descSize) ||
            reader.read32(address + at + 8, &type))
            return 0;
        const std::uint64_t name = at + 12;
        const std::uint64_t desc = name + align4(nameSize);
        const std::uint64_t next = desc + align4(descSize);
        // Stops at a note that runs past the range, or at one whose end does not move past its
        // start, which also catches sums that wrap.
        if (desc > size || next > size || next <= at) return 0;
        // Only a descriptor that fits `out` is taken; a larger one is skipped and the search
        // continues.
        if (type == kGnuBuildIdNote && nameSize == 4 && descSize > 0 && descSize <= capacity) {
            char owner[4] = {};
            // The owner name must be the four bytes "GNU" with its terminating NUL.
            if (reader.read(address + name, owner, 4) == kSuccess && std::memcmp(owner, "GNU", 4) == 0) {
                if (reader.read(address + desc, out, descSize) != kSuccess) return 0;
                return descSize;
            }
        }
        at = next;
    }
    return 0;
}

}  // namespace

int TLCrashImage::parse(std::uint64_t headerAddress, std::uint64_t bias, const std::string& path,
                        std::unique_ptr<TLCrashImage>* image) {
    // On any header error `made` is dropped and *image is left untouched.
    std::unique_ptr<TLCrashImage> made(new TLCrashImage);
    made->ownedName_ = path;
    // name_ points into ownedName_, which lives as long as the image.
    made->name_ = made->ownedName_.c_str();
    if (int e = made->readHeaders(headerAddress, bias)) return e;
    // File problems are not errors: the image then keeps what its memory headers gave.
    if (!path.empty()) made->readFileSections();
    *image = std::move(made);
    return kSuccess;
}

int TLCrashImage::parseLoaded(std::uint64_t headerAddress, std::uint64_t bias, const char* name) {
    // Records of this kind never map a file, so there is nothing to let go.
    textEnd_ = dynamic_ = 0;
    // Every field readHeaders and readProgramHeaders may or may not set is reset, so nothing from
    // the record's previous image survives a partial parse.
    machine_ = 0;
    is64_ = true;
    order_ = &nativeByteOrder();
    programHeaders_ = 0;
    programHeaderCount_ = 0;
    buildIdLength_ = 0;
    ehFrame_ = Section();
    ehFrameIndex_ = SearchTable();
    debugFrame_ = Section();
    name_ = name ? name : "";
    return readHeaders(headerAddress, bias);
}

int TLCrashImage::readHeaders(std::uint64_t headerAddress, std::uint64_t bias) {
    headerAddress_ = headerAddress;
    bias_ = bias;

    unsigned char ident[EI_NIDENT] = {};
    if (readMemory(headerAddress, ident, sizeof ident) != kSuccess) return kInternalError;
    if (ident[EI_MAG0] != ELFMAG0 || ident[EI_MAG1] != ELFMAG1 || ident[EI_MAG2] != ELFMAG2 ||
        ident[EI_MAG3] != ELFMAG3)
        return kInvalidArgument;
    if (ident[EI_CLASS] == ELFCLASS64) is64_ = true;
    else if (ident[EI_CLASS] == ELFCLASS32) is64_ = false;
    else return kInvalidArgument;
    const bool littleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    // An ELF byte order that matches the host's reads natively; the other one swaps. A big-endian
    // image on a little-endian host gets swappedByteOrder.
    if (ident[EI_DATA] == ELFDATA2LSB) order_ = littleEndianHost ? &nativeByteOrder() : &swappedByteOrder();
    else if (ident[EI_DATA] == ELFDATA2MSB) order_ = littleEndianHost ? &swappedByteOrder() : &nativeByteOrder();
    else return kInvalidArgument;

    const ByteOrder& order = *order_;
    std::uint64_t phoff = 0;
    std::uint16_t phentsize = 0, phnum = 0;
    if (is64_) {
        Elf64_Ehdr header;
        if (readMemory(headerAddress, &header, sizeof header) != kSuccess) return kInternalError;
        machine_ = order.swap16(header.e_machine);
        phoff = order.swap64(header.e_phoff);
        phentsize = order.swap16(header.e_phentsize);
        phnum = order.swap16(header.e_phnum);
        // An entry size other than the struct's would misplace every later header read.
        if (phentsize != sizeof(Elf64_Phdr)) return kInvalidArgument;
    } else {
        Elf32_Ehdr header;
        if (readMemory(headerAddress, &header, sizeof header) != kSuccess) return kInternalError;
        machine_ = order.swap16(header.e_machine);
        phoff = order.swap32(header.e_phoff);
        phentsize = order.swap16(header.e_phentsize);
        phnum = order.swap16(header.e_phnum);
        if (phentsize != sizeof(Elf32_Phdr)) return kInvalidArgument;
    }
    if (phnum == 0 || phnum > kMaxProgramHeaders) return kInvalidArgument;
    // Program headers are read at phoff past the header's address in memory.
    if (!addAddress(headerAddress, static_cast<std::int64_t>(phoff), &programHeaders_) || phoff > INT64_MAX)
        return kInvalidArgument;
    programHeaderCount_ = phnum;
    return readProgramHeaders();
}

int TLCrashImage::readProgramHeaders() {
    TLCrashMemoryReader reader(*order_);
    std::uint64_t codeEnd = 0, loadEnd = 0;
    std::uint64_t ehFrameHeader = 0;
    bool haveEhFrameHeader = false;
    // The loaded segments, to bound .eh_frame by the one it lies in.
    struct Load {
        std::uint64_t start, end;
    };
    Load loads[16];
    unsigned loadCount = 0;

    for (unsigned i = 0; i < programHeaderCount_; ++i) {
        ProgramHeader ph;
        const std::uint64_t at = programHeaders_ + static_cast<std::uint64_t>(i) * (is64_ ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr));
        if (is64_) {
            Elf64_Phdr raw;
            if (reader.read(at, &raw, sizeof raw) != kSuccess) return kInternalError;
            ph = {order_->swap32(raw.p_type), order_->swap32(raw.p_flags), order_->swap64(raw.p_offset),
                  order_->swap64(raw.p_vaddr), order_->swap64(raw.p_filesz), order_->swap64(raw.p_memsz)};
        } else {
            Elf32_Phdr raw;
            if (reader.read(at, &raw, sizeof raw) != kSuccess) return kInternalError;
            ph = {order_->swap32(raw.p_type), order_->swap32(raw.p_flags), order_->swap32(raw.p_offset),
                  order_->swap32(raw.p_vaddr), order_->swap32(raw.p_filesz), order_->swap32(raw.p_memsz)};
        }
        std::uint64_t start = 0;
        // A segment's address is bias + p_vaddr; any header whose start or end would overflow is
        // ignored.
        if (!addAddress(bias_, static_cast<std::int64_t>(ph.vaddr), &start) || start + ph.memsz < start) continue;
        const std::uint64_t end = start + ph.memsz;
        switch (ph.type) {
        case PT_LOAD:
            if (end > loadEnd) loadEnd = end;
            if ((ph.flags & PF_X) && end > codeEnd) codeEnd = end;
            // Only the first 16 loadable segments are remembered to bound .eh_frame; later ones
            // still count toward the code and load ends.
            if (loadCount < 16) loads[loadCount++] = {start, end};
            break;
        case PT_NOTE:
            // The first build-id note found is kept; later notes are not read.
            if (buildIdLength_ == 0)
                buildIdLength_ = readBuildIdNote(reader, start, ph.memsz, buildId_, kMaxBuildIdLength);
            break;
        case PT_GNU_EH_FRAME:
            ehFrameHeader = start;
            haveEhFrameHeader = true;
            break;
        case PT_DYNAMIC: dynamic_ = start; break;
        default: break;
        }
    }
    // The end of the highest executable segment, or of the highest loaded one when no executable
    // segment lies past the header. Header 0x400000 with code ending at 0x401000 gives textEnd_
    // 0x401000.
    textEnd_ = codeEnd > headerAddress_ ? codeEnd : loadEnd;
    if (textEnd_ <= headerAddress_) return kInvalidArgument;

    if (haveEhFrameHeader) {
        // .eh_frame_hdr: version 1, the encodings of the .eh_frame pointer,
        // of the entry count and of the index, then that pointer, the count
        // and the index.
        std::uint8_t version = 0, encoding = 0, countEncoding = 0, tableEncoding = 0;
        TLCrashPointerBases bases;
        bases.data = ehFrameHeader;
        bases.hasData = true;
        const unsigned word = is64_ ? 8 : 4;
        std::uint64_t ehFrame = 0;
        std::size_t pointerSize = 0;
        if (reader.read8(ehFrameHeader, &version) == kSuccess && version == 1 &&
            reader.read8(ehFrameHeader + 1, &encoding) == kSuccess &&
            reader.read8(ehFrameHeader + 2, &countEncoding) == kSuccess &&
            reader.read8(ehFrameHeader + 3, &tableEncoding) == kSuccess &&
            reader.readEncodedPointer(ehFrameHeader + 4, encoding, bases, word, &ehFrame, &pointerSize) == kSuccess) {
            ehFrame_.address = ehFrame;
            // The size is first unbounded, meaning up to the zero terminator, then limited to the
            // end of the loaded segment holding .eh_frame when one is known.
            ehFrame_.size = UINT64_MAX;
            std::uint64_t headerSegmentEnd = 0;
            for (unsigned i = 0; i < loadCount; ++i) {
                if (ehFrame >= loads[i].start && ehFrame < loads[i].end) ehFrame_.size = loads[i].end - ehFrame;
                // headerSegmentEnd stays 0 when .eh_frame_hdr lies in none of the remembered
                // segments, which later leaves the index unused.
                if (ehFrameHeader >= loads[i].start && ehFrameHeader < loads[i].end) headerSegmentEnd = loads[i].end;
            }
            ehFrame_.present = true;

            // The index is searched only in its usual form: 4-byte signed
            // offsets from the header (DW_EH_PE_datarel | DW_EH_PE_sdata4),
            // and only as far as the segment that holds it reaches.
            constexpr std::uint8_t kDataRelativeSigned4 = 0x3b;
            std::uint64_t count = 0;
            std::size_t countSize = 0;
            // The count follows the version, the three encoding bytes and the encoded .eh_frame
            // pointer.
            const std::uint64_t countAt = ehFrameHeader + 4 + pointerSize;
            if (tableEncoding == kDataRelativeSigned4 &&
                reader.readEncodedPointer(countAt, countEncoding, bases, word, &count, &countSize) == kSuccess) {
                const std::uint64_t table = countAt + countSize;
                // Each entry is two 4-byte values, hence the division by 8. A table at 0x5000 in a
                // segment ending at 0x5100 may hold at most 32 entries.
                if (count > 0 && table < headerSegmentEnd && count <= (headerSegmentEnd - table) / 8) {
                    ehFrameIndex_.address = table;
                    ehFrameIndex_.count = count;
                    ehFrameIndex_.base = ehFrameHeader;
                }
            }
        }
    }
    return kSuccess;
}

TLCrashImage::~TLCrashImage() {
    // Only a .debug_frame mapping is owned; nothing else needs releasing.
    if (debugFrameMapping_) ::munmap(debugFrameMapping_, debugFrameMappingSize_);
}

// The file's section headers give what the loaded segments do not: the
// exact extent of .eh_frame and the .debug_frame that is never loaded. Used
// only when the file is the one that was loaded (the same build-id).
void TLCrashImage::readFileSections() {
    pf::UniqueFd fd(::open(name_, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return;
    struct stat st {};
    // Anything but a regular file, such as a device or a directory, is not read.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    auto readAt = [&](std::uint64_t offset, void* out, std::uint64_t length) {
        // Every read must lie wholly inside the file; a short pread counts as a failure.
        if (offset > fileSize || length > fileSize - offset) return false;
        return ::pread(fd.get(), out, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
    };
    // Only the native 64-bit form is read from files: the images of this
    // process are all of it.
    if (!is64_ || order_ != &nativeByteOrder()) return;
    Elf64_Ehdr header;
    // The file must also be for the same processor as the loaded image.
    if (!readAt(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_machine != machine_ ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum)
        return;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!readAt(header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return;
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    // The section-name table is limited to 1 MiB before it is copied.
    if (names.sh_size == 0 || names.sh_size > (1u << 20)) return;
    // One extra zero byte makes even a name at the very end of the table terminated.
    std::vector<char> strings(names.sh_size + 1, '\0');
    if (!readAt(names.sh_offset, strings.data(), names.sh_size)) return;
    auto nameOf = [&](const Elf64_Shdr& section) -> const char* {
        // A name offset outside the table reads as the empty name, which matches none of the
        // sections sought.
        return section.sh_name < names.sh_size ? strings.data() + section.sh_name : "";
    };

    const Elf64_Shdr* ehFrame = nullptr;
    const Elf64_Shdr* debugFrame = nullptr;
    const Elf64_Shdr* buildIdNote = nullptr;
    // Should several sections share a name, the last one listed is taken.
    for (const Elf64_Shdr& section : sections) {
        const char* name = nameOf(section);
        if (std::strcmp(name, ".eh_frame") == 0) ehFrame = &section;
        else if (std::strcmp(name, ".debug_frame") == 0) debugFrame = &section;
        else if (std::strcmp(name, ".note.gnu.build-id") == 0) buildIdNote = &section;
    }

    // The same file? Its build-id must be the loaded one's.
    if (buildIdLength_ > 0) {
        if (!buildIdNote || buildIdNote->sh_size > 4096) return;
        std::vector<std::uint8_t> note(buildIdNote->sh_size);
        if (!readAt(buildIdNote->sh_offset, note.data(), note.size())) return;
        std::uint8_t fileId[kMaxBuildIdLength];
        TLCrashMemoryReader reader;
        // The note was copied into this process's memory, so the same parser reads it through the
        // reader at the buffer's own address.
        const std::size_t length = readBuildIdNote(reader, reinterpret_cast<std::uint64_t>(note.data()), note.size(),
                                                   fileId, kMaxBuildIdLength);
        if (length != buildIdLength_ || std::memcmp(fileId, buildId_, length) != 0) return;
    }

    // Only an allocated PROGBITS .eh_frame replaces the bounds from .eh_frame_hdr, giving its
    // exact size.
    if (ehFrame && (ehFrame->sh_flags & SHF_ALLOC) && ehFrame->sh_type == SHT_PROGBITS && ehFrame->sh_size > 0) {
        std::uint64_t address = 0;
        if (addAddress(bias_, static_cast<std::int64_t>(ehFrame->sh_addr), &address)) {
            ehFrame_.address = address;
            ehFrame_.size = ehFrame->sh_size;
            ehFrame_.present = true;
        }
    }
    if (debugFrame && debugFrame->sh_type == SHT_PROGBITS && debugFrame->sh_size > 0 &&
        debugFrame->sh_offset <= fileSize && debugFrame->sh_size <= fileSize - debugFrame->sh_offset) {
        const long page = ::sysconf(_SC_PAGESIZE);
        // 4096 is used when the page size cannot be queried.
        const std::uint64_t pageSize = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
        // mmap needs a page-aligned offset. With sh_offset 0x12345 and 4096-byte pages the mapping
        // starts at 0x12000, spans 0x345 + sh_size bytes, and the section begins 0x345 into it.
        const std::uint64_t start = debugFrame->sh_offset / pageSize * pageSize;
        const std::uint64_t length = debugFrame->sh_offset - start + debugFrame->sh_size;
        void* mapping = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd.get(), static_cast<off_t>(start));
        if (mapping != MAP_FAILED) {
            // The mapping stays until the destructor, since debugFrame_ points into it.
            debugFrameMapping_ = mapping;
            debugFrameMappingSize_ = length;
            debugFrame_.address = reinterpret_cast<std::uint64_t>(mapping) + (debugFrame->sh_offset - start);
            debugFrame_.size = debugFrame->sh_size;
            debugFrame_.present = true;
        }
    }
}
