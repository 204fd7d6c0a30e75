#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CompoundFileData;
class CompoundFileStream;

// Reads the streams of an OLE2 compound file (the container of .xls
// workbooks), version 3 with 512-byte sectors. Open reads the header, the
// allocation tables (FAT through the header and DIFAT sectors, mini FAT) and
// the directory; a stream's bytes are then read through a few cached windows
// of consecutive sectors, never the whole stream into memory at once.
//
// Every sector number, chain and size comes from the file and is checked
// against it: a chain that loops, names a sector outside the file or runs
// into a marker simply ends there, and a stream is never longer than the
// sectors its chain actually reaches (so never longer than the file). Nothing
// in the file can make a loop run longer than the file has sectors.
//
// Not thread-safe: one object (and its streams) per thread.
class CompoundFileReader {
public:
    enum class Status {
        Ok,
        CannotOpen,         // no such file, not a regular file, no permission
        NotCompoundFile,    // shorter than a header, or the signature is wrong
        UnsupportedHeader,  // not version 3 little-endian with 512/64-byte sectors
    };

    struct Entry {
        std::u16string name;
        std::uint8_t type = 0;             // cfb::kStorage, kStream or kRoot
        std::uint32_t left = 0xFFFFFFFF;   // siblings and child: entry indexes or cfb::kNoEntry
        std::uint32_t right = 0xFFFFFFFF;
        std::uint32_t child = 0xFFFFFFFF;
        std::uint32_t start = 0;
        std::uint64_t size = 0;  // version 3 keeps only the low 32 bits
    };

    CompoundFileReader();
    ~CompoundFileReader();
    CompoundFileReader(CompoundFileReader&&) noexcept;
    CompoundFileReader& operator=(CompoundFileReader&&) noexcept;

    // Opens `path` and reads its tables. On failure the reader stays closed
    // and holds no file.
    [[nodiscard]] Status open(const std::string& path);
    // Lets the file go; the tables read stay.
    void close();
    bool isOpen() const { return data_ != nullptr; }

    const std::vector<Entry>& entries() const { return entries_; }

    // The stream entry called `name` among the root storage's children
    // (names compare without regard to ASCII case, as the format does), or -1.
    // When the directory tree is broken, the first stream entry of that name
    // in directory order is taken.
    int findRootStream(std::u16string_view name) const;

    // The stream of directory entry `index`; an empty stream for an index
    // that is not a stream. Streams below the mini-stream cut-off are read
    // through the mini FAT out of the root entry's mini stream.
    CompoundFileStream openStream(std::size_t index) const;

private:
    std::vector<std::uint32_t> chain(std::uint32_t start, std::uint64_t maxLength) const;

    std::shared_ptr<CompoundFileData> data_;
    std::uint64_t sectorCount_ = 0;        // sectors after the header, a partial last one included
    std::uint32_t miniCutoff_ = 4096;
    std::vector<std::uint32_t> fat_;       // next sector of each sector
    std::vector<std::uint32_t> miniFat_;   // next mini sector of each mini sector
    std::vector<std::uint32_t> miniContainer_;  // sectors of the root entry's mini stream
    std::uint64_t miniContainerSize_ = 0;  // bytes of it that the chain really holds
    std::vector<Entry> entries_;
};

// One stream of a compound file, read through a few windows of its bytes: the
// runs of consecutive sectors of a window come in with one read each, and
// the least recently used window is the one read again. Memory stays a few
// windows whatever the stream's size; reading forward in one or two places
// at once (a sheet's cells and its shared strings) touches the file once per
// window. Copies share the open file but not the windows. Not thread-safe.
class CompoundFileStream {
public:
    // Bytes one view may span.
    static constexpr std::size_t kMaxView = 16 * 1024;

    CompoundFileStream() = default;
    CompoundFileStream(const CompoundFileStream& other);
    CompoundFileStream& operator=(const CompoundFileStream& other);
    CompoundFileStream(CompoundFileStream&&) noexcept = default;
    CompoundFileStream& operator=(CompoundFileStream&&) noexcept = default;

    std::uint64_t size() const { return size_; }

    // The `n` bytes (at most kMaxView) at stream position `position`, valid
    // until the next call on this stream; null when any of them lies past the
    // stream's end or the file cannot be read there.
    const unsigned char* view(std::uint64_t position, std::size_t n);

    // Copies `n` bytes from `position`; false (and nothing promised about
    // `out`) when any of them lies past the stream's end or cannot be read.
    [[nodiscard]] bool read(std::uint64_t position, void* out, std::size_t n);

private:
    friend class CompoundFileReader;

    static constexpr std::size_t kWindowSize = 64 * 1024;
    static constexpr int kWindows = 4;

    struct Window {
        std::uint64_t start = 0;
        std::size_t length = 0;  // bytes[0, length) hold the stream from start; 0 when unused
        std::uint64_t lastUse = 0;
        std::unique_ptr<unsigned char[]> bytes;
    };

    // Loads the window that begins at the unit holding `position`.
    Window* load(std::uint64_t position);

    std::shared_ptr<CompoundFileData> data_;
    std::vector<std::uint64_t> units_;  // file offset of each sector (or mini sector) in stream order
    std::uint32_t unitSize_ = 512;
    std::uint64_t size_ = 0;            // never more than units_ hold
    Window windows_[kWindows];
    std::uint64_t uses_ = 0;
};
