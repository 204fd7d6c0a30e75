#include "core/sheets/XlsSharedStringsReader.h"

#include <algorithm>

XlsSharedStringsReader::XlsSharedStringsReader(const XlsRecordReader& records, const XlsRecord& sst) {
    reader_.emplace(records, sst, 0);
    unsigned char counts[8];
    if (!reader_->readBytes(counts, sizeof counts)) return;
    headerRead_ = true;
    count_ = static_cast<std::uint32_t>(counts[0]) | (static_cast<std::uint32_t>(counts[1]) << 8) |
             (static_cast<std::uint32_t>(counts[2]) << 16) | (static_cast<std::uint32_t>(counts[3]) << 24);
    frontier_ = reader_->position();
    // Every string takes at least three bytes: room for all, reserved once
    // (pages not reached are never touched).
    starts_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count_, reader_->totalLength() / 3 + 1)));
}

XlsSharedStringsReader::Result XlsSharedStringsReader::get(std::uint32_t index, std::u16string& out) {
    if (!reader_) return Result::OutOfRange;
    if (!headerRead_) return Result::BadHeader;
    if (index >= count_) return Result::OutOfRange;
    // Each string walked takes at least three bytes of the table, so the walk
    // (and starts_) ends with the data however large the declared count.
    // Strings asked for in table order, as cells mostly are, are read in the
    // same pass that walks them.
    if (starts_.size() == index && !truncated_) {
        reader_->seek(frontier_);
        if (!reader_->readString(true, &out)) {
            truncated_ = true;
            return Result::Truncated;
        }
        starts_.push_back(frontier_);
        frontier_ = reader_->position();
        return Result::Found;
    }
    while (starts_.size() <= index) {
        if (truncated_) return Result::Truncated;
        reader_->seek(frontier_);
        if (!reader_->readString(true, nullptr)) {
            truncated_ = true;
            return Result::Truncated;
        }
        starts_.push_back(frontier_);
        frontier_ = reader_->position();
    }
    reader_->seek(starts_[index]);
    out.clear();
    return reader_->readString(true, &out) ? Result::Found : Result::Truncated;
}
