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
// the directory; stream bytes are read on demand through a one-sector cache,
// never the whole stream at once.
//
// Every sector number, chain and size comes from the file and is checked
// against it: a chain that loops, names a sector outside the file or runs
// into a marker simply ends there, and a stream is never longer than the
// sectors its chain actually reaches. Nothing in the file can make a loop run
// longer than the file has sectors.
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

    // Directory entry types.
    static constexpr std::uint8_t kStorage = 1;
    static constexpr std::uint8_t kStream = 2;
    static constexpr std::uint8_t kRoot = 5;

    struct Entry {
        std::u16string name;
        std::uint8_t type = 0;
        std::uint32_t left = 0xFFFFFFFF;   // siblings and child: entry indexes or 0xFFFFFFFF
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

// Random access to one stream of a compound file. Copies share the open file;
// the file stays open while any stream of it is alive.
class CompoundFileStream {
public:
    CompoundFileStream() = default;

    std::uint64_t size() const { return size_; }

    // Copies `n` bytes from stream position `position`. False (and nothing
    // promised about `out`) when any of them lies past the stream's end or
    // the file cannot be read there.
    [[nodiscard]] bool read(std::uint64_t position, void* out, std::size_t n) const;

private:
    friend class CompoundFileReader;

    std::shared_ptr<CompoundFileData> data_;
    std::vector<std::uint64_t> units_;  // file offset of each sector (or mini sector) in stream order
    std::uint32_t unitSize_ = 512;
    std::uint64_t size_ = 0;            // never more than units_ hold
};
