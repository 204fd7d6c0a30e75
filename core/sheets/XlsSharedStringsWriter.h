#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class XlsWriterFile;

// Writes the workbook's shared-string table (an SST record and as many
// CONTINUE records as it needs) into a file of its own. Every added text is a
// new entry; nothing is shared between equal texts.
//
// No record carries more than 8224 data bytes. An entry whose characters do
// not fit the record being filled starts a new CONTINUE record; one too long
// for any record is split between records (UTF-16 text between whole units,
// and never inside a surrogate pair), and every record that carries on a text
// begins with the flags byte again.
class XlsSharedStringsWriter {
public:
    // Starts the SST record in `file`, which must be empty; the file must
    // outlive this object.
    explicit XlsSharedStringsWriter(XlsWriterFile& file);

    // Adds one entry and answers its index. `eightBit` stores each unit's low
    // byte (the caller has checked that all are below 0x100).
    uint32_t add(std::u16string_view text, bool eightBit);

    // Writes the last record and the entry counts. False when the file failed.
    bool finish();

    uint32_t count() const { return count_; }
    // Bytes of records so far, the one being filled included (all of them
    // once finished).
    uint64_t length() const;

private:
    void startRecord(uint16_t type);
    void flushRecord();

    XlsWriterFile& file_;
    std::string record_;        // data of the record being filled, without its 4-byte header
    uint16_t recordType_ = 0;
    std::size_t emptyLength_ = 0;  // record_'s size before its first entry (the SST's counts)
    uint32_t count_ = 0;
    bool finished_ = false;
};
