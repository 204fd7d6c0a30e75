#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CompoundFileData;

// Reads the streams of an OLE2 compound file (the container of .xls
// workbooks), version 3 with 512-byte sectors. Open reads the header, the
// allocation tables (FAT through the header and DIFAT sectors, mini FAT) and
// the directory; readStream then copies one stream into memory, reading runs
// of consecutive sectors with one system call each.
//
// Every sector number, chain and size comes from the file and is checked
// against it: a chain that loops, names a sector outside the file or runs
// into a marker simply ends there, and a stream is never longer than the
// sectors its chain actually reaches (so never longer than the file). Nothing
// in the file can make a loop run longer than the file has sectors.
//
// Not thread-safe: one object per thread.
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

    // Copies the stream of directory entry `index` into `out`: as many of its
    // bytes as its chain really holds. Streams below the mini-stream cut-off
    // are read through the mini FAT out of the root entry's mini stream. False
    // when the file cannot be read or `index` is not a stream.
    [[nodiscard]] bool readStream(std::size_t index, std::vector<unsigned char>& out) const;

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
