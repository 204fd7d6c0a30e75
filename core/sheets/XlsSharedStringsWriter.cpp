#include "core/sheets/XlsSharedStringsWriter.h"

#include <algorithm>
#include <cassert>

#include "core/sheets/BiffRecordWriter.h"
#include "core/sheets/XlsFormat.h"
#include "core/sheets/XlsWriterFile.h"

namespace {
constexpr std::size_t kMax = biff8::kMaxRecordData;
}  // namespace

XlsSharedStringsWriter::XlsSharedStringsWriter(XlsWriterFile& file) : file_(file) {
    assert(file_.size() == 0);
    startRecord(xlsrecord::kSst);
    record_.append(8, '\0');  // total and unique counts, filled in by finish()
    emptyLength_ = record_.size();
}

void XlsSharedStringsWriter::startRecord(uint16_t type) {
    recordType_ = type;
    record_.clear();
    emptyLength_ = 0;
}

void XlsSharedStringsWriter::flushRecord() {
    BiffRecordWriter w;
    w.u16(recordType_);
    w.u16(static_cast<uint16_t>(record_.size()));
    w.raw(record_);
    file_.append(w.bytes());
}

uint32_t XlsSharedStringsWriter::add(std::u16string_view text, bool eightBit) {
    const std::size_t unitBytes = eightBit ? 1 : 2;
    const uint8_t flags = eightBit ? 0 : biff8::kStringUtf16;

    // An entry's header never stands alone at the end of a record: when the
    // whole entry does not fit, it moves to a fresh CONTINUE record.
    if (record_.size() > emptyLength_ && record_.size() + 3 + text.size() * unitBytes >= kMax) {
        flushRecord();
        startRecord(xlsrecord::kContinue);
    }
    BiffRecordWriter w;
    w.u16(static_cast<uint16_t>(text.size()));
    w.u8(flags);
    record_.append(w.take());

    while (!text.empty()) {
        const std::size_t room = (kMax - record_.size()) / unitBytes;
        const std::size_t n = eightBit ? std::min(text.size(), room) : BiffRecordWriter::unitsThatFit(text, room);
        w.chars(text.substr(0, n), eightBit);
        record_.append(w.take());
        text.remove_prefix(n);
        if (text.empty()) break;
        flushRecord();
        startRecord(xlsrecord::kContinue);
        record_.push_back(static_cast<char>(flags));
    }
    emptyLength_ = 0;
    return count_++;
}

uint64_t XlsSharedStringsWriter::length() const {
    return file_.size() + (finished_ ? 0 : 4 + record_.size());
}

bool XlsSharedStringsWriter::finish() {
    assert(!finished_);
    flushRecord();
    record_.clear();
    finished_ = true;
    std::string counts = BiffRecordWriter::le32(count_) + BiffRecordWriter::le32(count_);
    // The SST record is the file's first; its counts follow the 4-byte header.
    return file_.patch(4, counts);
}
