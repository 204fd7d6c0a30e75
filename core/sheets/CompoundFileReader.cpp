/*
 * Reads a compound file's header, allocation tables and directory once in open, then hands out
 * streams that read their bytes on their own. open checks the header, gathers FAT sector numbers
 * from the header and the DIFAT chain, loads the FAT, walks the directory chain into entries_, and
 * then reads the root's mini stream chain and a mini FAT sized to it. chain follows FAT links with
 * a loop guard and a length cap, and openStream turns a stream's chain into one file offset per
 * unit. CompoundFileData is shared through shared_ptr by the reader and each stream it opens, so
 * streams keep the file open after close. Table reads go through its one-sector cache, and stream
 * bytes go through readDirect into each stream's own windows.
 */
#include "core/sheets/CompoundFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "core/sheets/XlsFormat.h"
#include "platform/foundation/UniqueFd.h"

namespace {

using cfb::kEndOfChain;
using cfb::kNoEntry;
// Widened to 64 bits, so that products such as m * kMiniSectorSize are computed in 64-bit
// arithmetic and cannot wrap.
constexpr std::uint64_t kSectorSize = cfb::kSectorSize;
constexpr std::uint64_t kMiniSectorSize = cfb::kMiniSectorSize;
constexpr std::uint32_t kEntriesPerFatSector = cfb::kEntriesPerFatSector;

// Little-endian: the bytes 0x34 0x12 give 0x1234.
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Only a to z are folded; every other UTF-16 unit, accented letters included, must match exactly.
char16_t asciiUpper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Lengths are compared first, so a name that is a prefix of the other never matches.
bool sameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    return true;
}

}  // namespace

// The open file, with a one-sector cache for the tables, which are read a
// few bytes at a time.
class CompoundFileData {
public:
    CompoundFileData(pf::UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
    CompoundFileData(const CompoundFileData&) = delete;
    CompoundFileData& operator=(const CompoundFileData&) = delete;

    // The size fstat reported at open, not a count of bytes known to be readable.
    std::uint64_t size() const { return size_; }

    // Up to `n` bytes at `offset` straight from the file, past the cache:
    // for long runs of sectors. The count read; fewer where the file ends or
    // cannot be read.
    std::size_t readDirect(std::uint64_t offset, void* out, std::size_t n) const {
        auto* dest = static_cast<unsigned char*>(out);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r = ::pread(fd_.get(), dest + done, n - done, static_cast<off_t>(offset + done));
            // An interrupted call is retried; any other error, or 0 at end of file, ends the loop
            // with the bytes read so far.
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            done += static_cast<std::size_t>(r);
        }
        return done;
    }

    // Copies through the cache, loading each sector-aligned block the range touches. For example,
    // offset 1000 and n 40 take 24 bytes from block 512, then 16 from block 1024. False when a
    // byte lies past the file's end or a load fails, and `out` is then partly written.
    bool read(std::uint64_t offset, void* out, std::size_t n) {
        auto* dest = static_cast<unsigned char*>(out);
        while (n > 0) {
            const std::uint64_t block = offset - offset % kSectorSize;
            if (block != cacheOffset_ && !load(block)) return false;
            const std::uint64_t within = offset - block;
            if (within >= cacheLength_) return false;  // past the end of the file
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(n, cacheLength_ - within));
            std::memcpy(dest, cache_ + within, take);
            dest += take;
            offset += take;
            n -= take;
        }
        return true;
    }

private:
    bool load(std::uint64_t block) {
        // The cache is marked empty first, so a failed read leaves no stale block for a later read
        // to match.
        cacheOffset_ = std::numeric_limits<std::uint64_t>::max();
        cacheLength_ = 0;
        std::size_t got = 0;
        while (got < sizeof cache_) {
            const ssize_t r = ::pread(fd_.get(), cache_ + got, sizeof cache_ - got,
                                      static_cast<off_t>(block + got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return false;
            // A short block at the end of the file is kept; read refuses offsets past its length.
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        cacheOffset_ = block;
        cacheLength_ = got;
        return true;
    }

    pf::UniqueFd fd_;
    std::uint64_t size_;
    unsigned char cache_[kSectorSize];
    // The maximum is not a multiple of the sector size, so no block matches it before the first
    // load.
    std::uint64_t cacheOffset_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t cacheLength_ = 0;  // cache_[0, cacheLength_) holds the file from cacheOffset_
};

CompoundFileReader::CompoundFileReader() = default;
CompoundFileReader::~CompoundFileReader() = default;
CompoundFileReader::CompoundFileReader(CompoundFileReader&&) noexcept = default;
CompoundFileReader& CompoundFileReader::operator=(CompoundFileReader&&) noexcept = default;

// Streams already opened hold the file through their own shared pointer and can still read it.
void CompoundFileReader::close() { data_.reset(); }

CompoundFileReader::Status CompoundFileReader::open(const std::string& path) {
    *this = CompoundFileReader();
    // O_NONBLOCK: a FIFO in place of a workbook must not block the open;
    // it is refused below as not a regular file.
    pf::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return Status::CannotOpen;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Status::CannotOpen;
    auto data = std::make_shared<CompoundFileData>(std::move(fd), static_cast<std::uint64_t>(st.st_size));

    unsigned char header[kSectorSize];
    // A file shorter than one sector fails here, because read refuses bytes past the end.
    if (!data->read(0, header, sizeof header)) return Status::NotCompoundFile;
    if (std::memcmp(header, cfb::kSignature, sizeof cfb::kSignature) != 0) return Status::NotCompoundFile;
    if (le16(header + cfb::kHeaderMajorVersion) != cfb::kMajorVersion ||
        le16(header + cfb::kHeaderByteOrder) != cfb::kByteOrder ||
        le16(header + cfb::kHeaderSectorShift) != cfb::kSectorShift ||
        le16(header + cfb::kHeaderMiniSectorShift) != cfb::kMiniSectorShift)
        return Status::UnsupportedHeader;

    const std::uint32_t fatCount = le32(header + cfb::kHeaderFatCount);
    const std::uint32_t firstDirectory = le32(header + cfb::kHeaderFirstDirectory);
    const std::uint32_t firstMiniFat = le32(header + cfb::kHeaderFirstMiniFat);
    const std::uint32_t firstDifat = le32(header + cfb::kHeaderFirstDifat);
    const std::uint32_t difatCount = le32(header + cfb::kHeaderDifatCount);

    // The reader takes the file only once the header checks pass, so every earlier return leaves
    // it closed.
    data_ = std::move(data);
    miniCutoff_ = le32(header + cfb::kHeaderMiniCutoff);
    // Sector 0 begins right after the 512-byte header, and a partial last sector counts. A
    // 1537-byte file gives (1025 + 511) / 512 = 3 sectors.
    sectorCount_ = (data_->size() - kSectorSize + kSectorSize - 1) / kSectorSize;

    // FAT sector numbers: the header's 109, then 127 per DIFAT sector. FAT
    // sectors beyond those that cover the file's sectors could only describe
    // sectors that do not exist, so a larger count is not followed.
    const std::uint64_t wanted =
        std::min<std::uint64_t>(fatCount, (sectorCount_ + kEntriesPerFatSector - 1) / kEntriesPerFatSector);
    std::vector<std::uint32_t> fatSectors;
    for (std::uint32_t i = 0; i < cfb::kHeaderFatSectors && fatSectors.size() < wanted; ++i)
        fatSectors.push_back(le32(header + cfb::kHeaderDifat + 4 * i));
    // seen stops a DIFAT chain that links back to a sector already read.
    std::vector<bool> seen(sectorCount_, false);
    std::uint32_t difat = firstDifat;
    for (std::uint32_t d = 0; d < difatCount && fatSectors.size() < wanted && difat < sectorCount_ &&
                              !seen[difat];
         ++d) {
        seen[difat] = true;
        unsigned char sector[kSectorSize];
        if (!data_->read((difat + 1ull) * kSectorSize, sector, sizeof sector)) break;
        for (std::uint32_t i = 0; i < kEntriesPerFatSector - 1 && fatSectors.size() < wanted; ++i)
            fatSectors.push_back(le32(sector + 4 * i));
        // The last slot of a DIFAT sector links to the next DIFAT sector instead of naming a FAT
        // sector.
        difat = le32(sector + 4 * (kEntriesPerFatSector - 1));
    }

    // A FAT sector that is missing or unreadable leaves its entries free:
    // chains through it end there.
    fat_.assign(fatSectors.size() * kEntriesPerFatSector, kNoEntry);
    for (std::size_t i = 0; i < fatSectors.size(); ++i) {
        if (fatSectors[i] >= sectorCount_) continue;
        unsigned char sector[kSectorSize];
        if (!data_->read((fatSectors[i] + 1ull) * kSectorSize, sector, sizeof sector)) continue;
        for (std::uint32_t j = 0; j < kEntriesPerFatSector; ++j)
            fat_[i * kEntriesPerFatSector + j] = le32(sector + 4 * j);
    }

    // The directory chain is capped at the file's sector count. Entries are appended in chain
    // order, so an entry's index is its sector's place in the chain times the entries per sector,
    // plus its slot.
    for (std::uint32_t s : chain(firstDirectory, sectorCount_)) {
        unsigned char sector[kSectorSize];
        if (!data_->read((s + 1ull) * kSectorSize, sector, sizeof sector)) break;
        for (std::uint32_t k = 0; k < kSectorSize / cfb::kEntrySize; ++k) {
            const unsigned char* e = sector + cfb::kEntrySize * k;
            Entry entry;
            // The stored length is clamped to the name field, and the name also stops at the first
            // zero unit, so a bad length cannot read past the entry.
            const std::uint16_t nameBytes =
                std::min<std::uint16_t>(le16(e + cfb::kEntryNameLength), cfb::kEntryNameBytes);
            for (std::uint16_t i = 0; i + 1 < nameBytes; i += 2) {
                const char16_t c = static_cast<char16_t>(le16(e + i));
                if (c == 0) break;
                entry.name.push_back(c);
            }
            entry.type = e[cfb::kEntryType];
            entry.left = le32(e + cfb::kEntryLeft);
            entry.right = le32(e + cfb::kEntryRight);
            entry.child = le32(e + cfb::kEntryChild);
            entry.start = le32(e + cfb::kEntryStart);
            entry.size = le32(e + cfb::kEntrySizeLow);
            entries_.push_back(std::move(entry));
        }
    }

    // Only a root entry at index 0 gives a mini stream. Without one, miniContainerSize_ stays 0
    // and every stream below the cut-off opens empty.
    if (!entries_.empty() && entries_[0].type == cfb::kRoot) {
        const std::uint64_t rootSize = entries_[0].size;
        // A root size of 5000 caps the chain at 10 sectors. If the chain reaches only 8 of them,
        // miniContainerSize_ is 4096, not 5000.
        miniContainer_ = chain(entries_[0].start, (rootSize + kSectorSize - 1) / kSectorSize);
        miniContainerSize_ = std::min<std::uint64_t>(rootSize, miniContainer_.size() * kSectorSize);
    }

    // Only as much mini FAT as the mini stream has mini sectors.
    const std::uint64_t miniSectors = miniContainerSize_ / kMiniSectorSize;
    // For example, 4096 bytes of mini stream are 64 mini sectors, which need a single mini FAT
    // sector.
    for (std::uint32_t s : chain(firstMiniFat, (miniSectors + kEntriesPerFatSector - 1) / kEntriesPerFatSector)) {
        unsigned char sector[kSectorSize];
        if (!data_->read((s + 1ull) * kSectorSize, sector, sizeof sector)) break;
        for (std::uint32_t j = 0; j < kEntriesPerFatSector; ++j) miniFat_.push_back(le32(sector + 4 * j));
    }
    // Ok is returned even when the directory or a table is partly unreadable; whatever could be
    // read is kept.
    return Status::Ok;
}

// Follows FAT links from start. It stops at a number at or past sectorCount_ (end and free markers
// included), at a sector already in the chain, or at maxLength sectors. A sector beyond the FAT's
// entries ends the chain after itself.
std::vector<std::uint32_t> CompoundFileReader::chain(std::uint32_t start, std::uint64_t maxLength) const {
    std::vector<std::uint32_t> sectors;
    std::vector<bool> seen(sectorCount_, false);
    for (std::uint32_t s = start; s < sectorCount_ && !seen[s] && sectors.size() < maxLength;
         s = s < fat_.size() ? fat_[s] : kEndOfChain) {
        seen[s] = true;
        sectors.push_back(s);
    }
    return sectors;
}

int CompoundFileReader::findRootStream(std::u16string_view name) const {
    if (entries_.empty() || entries_[0].type != cfb::kRoot) return -1;
    // The root's children form a tree through the sibling links; walk it
    // with a visited mark so that a link back cannot loop.
    std::vector<bool> seen(entries_.size(), false);
    // The walk uses an explicit stack, so a deep or degenerate tree cannot exhaust the call stack.
    std::vector<std::uint32_t> pending{entries_[0].child};
    // The root is marked, so a sibling link back to index 0 is skipped.
    seen[0] = true;
    while (!pending.empty()) {
        const std::uint32_t i = pending.back();
        pending.pop_back();
        if (i >= entries_.size() || seen[i]) continue;
        seen[i] = true;
        const Entry& e = entries_[i];
        if (e.type == cfb::kStream && sameName(e.name, name)) return static_cast<int>(i);
        pending.push_back(e.left);
        pending.push_back(e.right);
    }
    // The fallback searches in directory order and leaves out the root at index 0.
    for (std::size_t i = 1; i < entries_.size(); ++i)
        if (entries_[i].type == cfb::kStream && sameName(entries_[i].name, name)) return static_cast<int>(i);
    return -1;
}

CompoundFileStream CompoundFileReader::openStream(std::size_t index) const {
    CompoundFileStream stream;
    if (!data_ || index >= entries_.size() || entries_[index].type != cfb::kStream) return stream;
    const Entry& e = entries_[index];
    stream.data_ = data_;
    // A size exactly at the cut-off goes to regular sectors, because the test is strictly below.
    if (e.size < miniCutoff_) {
        stream.unitSize_ = kMiniSectorSize;
        const std::uint64_t miniSectors = miniContainerSize_ / kMiniSectorSize;
        // m < miniSectors keeps every mini sector within the bytes the container chain really
        // reaches, so the index into miniContainer_ stays in range. seen ends a mini FAT loop.
        std::vector<bool> seen(miniSectors, false);
        for (std::uint32_t m = e.start;
             m < miniSectors && !seen[m] && stream.units_.size() * kMiniSectorSize < e.size;
             m = m < miniFat_.size() ? miniFat_[m] : kEndOfChain) {
            seen[m] = true;
            // Mini sector 10 lies at byte 640 of the mini stream, which is container sector 1 at
            // offset 128. Its file offset is therefore (miniContainer_[1] + 1) * 512 + 128.
            const std::uint64_t at = m * kMiniSectorSize;
            stream.units_.push_back((miniContainer_[at / kSectorSize] + 1ull) * kSectorSize + at % kSectorSize);
        }
    } else {
        stream.unitSize_ = kSectorSize;
        for (std::uint32_t s : chain(e.start, (e.size + kSectorSize - 1) / kSectorSize))
            stream.units_.push_back((s + 1ull) * kSectorSize);
    }
    // A chain that ends early shortens the stream: a 2000-byte stream whose chain reaches only 3
    // sectors reads as 1536 bytes.
    stream.size_ = std::min<std::uint64_t>(e.size, stream.units_.size() * stream.unitSize_);
    return stream;
}

// Windows and the use counter are not copied, so the copy starts with empty windows and loads its
// own on its first view.
CompoundFileStream::CompoundFileStream(const CompoundFileStream& other)
    : data_(other.data_), units_(other.units_), unitSize_(other.unitSize_), size_(other.size_) {}

CompoundFileStream& CompoundFileStream::operator=(const CompoundFileStream& other) {
    if (this != &other) *this = CompoundFileStream(other);
    return *this;
}

// Takes the first unused window, or else the least recently used one. Its buffer is allocated once
// and reused by later loads.
CompoundFileStream::Window* CompoundFileStream::load(std::uint64_t position) {
    Window* w = &windows_[0];
    for (Window& candidate : windows_) {
        if (candidate.length == 0) {
            w = &candidate;
            break;
        }
        if (candidate.lastUse < w->lastUse) w = &candidate;
    }
    if (!w->bytes) w->bytes.reset(new unsigned char[kWindowSize]);  // not zeroed: only bytes read are handed out
    // The window start is aligned down to a unit, so at most unitSize_ - 1 bytes precede the
    // position. A view of up to 16 KiB therefore fits the 64 KiB window when the file reads in
    // full.
    w->start = position - position % unitSize_;
    w->length = 0;
    // The window never reaches past the stream's end.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, size_ - w->start));
    // Units that lie one after another in the file come in with one read.
    while (w->length < want) {
        const std::uint64_t unit = (w->start + w->length) / unitSize_;
        // The run grows over units whose file offsets follow one another, until it covers what is
        // still wanted. For example, units at 5120, 5632 and 6144 come in with one 1536-byte read.
        std::uint64_t run = unit + 1;
        while (run < units_.size() && units_[run] == units_[run - 1] + unitSize_ &&
               (run - unit) * unitSize_ < want - w->length)
            ++run;
        const auto take =
            static_cast<std::size_t>(std::min<std::uint64_t>((run - unit) * unitSize_, want - w->length));
        const std::size_t got = data_->readDirect(units_[unit], w->bytes.get() + w->length, take);
        w->length += got;
        if (got < take) break;  // the file ends (or fails) here: so does what the window holds
    }
    return w;
}

const unsigned char* CompoundFileStream::view(std::uint64_t position, std::size_t n) {
    // n is compared with size_ - position only after position <= size_ is known, so the test
    // cannot overflow.
    if (!data_ || n > kMaxView || position > size_ || n > size_ - position) return nullptr;
    ++uses_;
    for (Window& w : windows_) {
        // A view is served from anywhere inside a loaded window, not only from its start.
        if (w.length != 0 && position >= w.start && position - w.start + n <= w.length) {
            w.lastUse = uses_;
            return w.bytes.get() + (position - w.start);
        }
    }
    Window* w = load(position);
    w->lastUse = uses_;
    // Null when the file ended or failed before the view's last byte.
    if (position - w->start + n > w->length) return nullptr;
    return w->bytes.get() + (position - w->start);
}

// The copy is split into views of at most kMaxView, each of which fits one window. If a chunk
// fails, `out` holds only the chunks before it.
bool CompoundFileStream::read(std::uint64_t position, void* out, std::size_t n) {
    auto* dest = static_cast<unsigned char*>(out);
    while (n > 0) {
        const std::size_t take = std::min(n, kMaxView);
        const unsigned char* from = view(position, take);
        if (!from) return false;
        std::memcpy(dest, from, take);
        dest += take;
        position += take;
        n -= take;
    }
    return true;
}
