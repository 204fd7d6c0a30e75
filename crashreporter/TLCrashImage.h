#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "crashreporter/TLCrashAsync.h"

// One loaded ELF image as the crash report needs it: where it lies, how far
// its code reaches, its build-id (the image's identifier), its processor,
// and where its call-frame information and that information's index are.
// Made before any crash, from the image's headers in memory (each read
// guarded and bounds-checked) and the section headers of its file; read-only
// afterwards, so a signal handler may read it. An image loaded after that is
// read at crash time from memory alone (parseLoaded).
class TLCrashImage {
public:
    static constexpr std::size_t kMaxBuildIdLength = 64;

    // A call-frame information section in memory.
    struct Section {
        std::uint64_t address = 0;
        std::uint64_t size = 0;  // UINT64_MAX: up to its zero terminator
        bool present = false;
    };
    // The sorted index of .eh_frame that .eh_frame_hdr holds: `count` pairs
    // of 4-byte signed offsets from `base` (the function's first address, its
    // FDE's). count 0: there is none the walker can search.
    struct SearchTable {
        std::uint64_t address = 0;
        std::uint64_t count = 0;
        std::uint64_t base = 0;
    };

    // Reads the image whose ELF header lies at `headerAddress` and whose
    // addresses are moved by `bias`; `path`, when not empty, names its file
    // (for `.debug_frame` and sections the memory does not describe). A
    // tlcrash error code: kInvalidArgument for a header that is no ELF
    // header or that contradicts itself, kInternalError when it cannot be
    // read; the image is then not made.
    static int parse(std::uint64_t headerAddress, std::uint64_t bias, const std::string& path,
                     std::unique_ptr<TLCrashImage>* image);

    // A record that holds no image yet: for parseLoaded().
    TLCrashImage() = default;
    // Reads into this record, from the headers in memory alone, the image
    // whose ELF header lies at `headerAddress`; whatever the record held is
    // dropped. `name` is kept as it is, not copied: it must outlive the
    // record's use. Leaves out what only the file tells (.debug_frame, the
    // exact extent of .eh_frame). The error codes of parse(); on an error the
    // record holds nothing usable. Async-signal-safe, for images loaded after
    // the list was last brought up to date.
    int parseLoaded(std::uint64_t headerAddress, std::uint64_t bias, const char* name);
    ~TLCrashImage();
    TLCrashImage(const TLCrashImage&) = delete;
    TLCrashImage& operator=(const TLCrashImage&) = delete;

    std::uint64_t headerAddress() const { return headerAddress_; }
    std::uint64_t bias() const { return bias_; }
    const char* name() const { return name_; }
    // Where its dynamic section lies (0 when it has none): with the bias,
    // what the loader's list of loaded objects knows it by.
    std::uint64_t dynamicAddress() const { return dynamic_; }
    // From the header to the end of the last code segment.
    std::uint64_t textSize() const { return textEnd_ - headerAddress_; }
    bool contains(std::uint64_t address) const { return address >= headerAddress_ && address < textEnd_; }
    std::uint16_t machine() const { return machine_; }  // ELF e_machine: 62 for x86-64
    bool is64Bit() const { return is64_; }
    const tlcrash::ByteOrder& byteOrder() const { return *order_; }
    const std::uint8_t* buildId() const { return buildId_; }
    std::size_t buildIdLength() const { return buildIdLength_; }
    const Section& ehFrame() const { return ehFrame_; }
    const SearchTable& ehFrameIndex() const { return ehFrameIndex_; }
    // Mapped from the file, when it has one.
    const Section& debugFrame() const { return debugFrame_; }

private:
    int readHeaders(std::uint64_t headerAddress, std::uint64_t bias);
    int readProgramHeaders();
    void readFileSections();

    std::uint64_t headerAddress_ = 0;
    std::uint64_t bias_ = 0;
    std::uint64_t textEnd_ = 0;
    std::uint64_t dynamic_ = 0;
    std::string ownedName_;      // the name of an image made by parse()
    const char* name_ = "";      // ownedName_, or the one parseLoaded() was given
    std::uint16_t machine_ = 0;
    bool is64_ = true;
    const tlcrash::ByteOrder* order_ = &tlcrash::nativeByteOrder();
    std::uint64_t programHeaders_ = 0;
    unsigned programHeaderCount_ = 0;
    std::uint8_t buildId_[kMaxBuildIdLength] = {};
    std::size_t buildIdLength_ = 0;
    Section ehFrame_;
    SearchTable ehFrameIndex_;
    Section debugFrame_;
    void* debugFrameMapping_ = nullptr;  // owned: munmap'd with the image
    std::size_t debugFrameMappingSize_ = 0;
};
