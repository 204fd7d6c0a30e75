// Feeds arbitrary bytes to the CSV reader as a file, reads every record it
// counts, and checks each against a plain reading of the same bytes by the
// reader's documented rules (below): the row count, where a record that
// cannot be parsed stands, and every field's bytes. Records near the
// buffer's limit are only checked for the buffer's layout: whether the
// limit falls a byte sooner or later is the reader's own business.
//
// The rules: a byte-order mark FF FE selects UTF-16 little-endian (units),
// EF BB BF UTF-8, anything else 8-bit text; 8-bit text is read byte by byte
// (every byte is kept, so a comma or quote after a byte that is not UTF-8 is
// still one); an odd last byte of UTF-16 text is no character. CR LF is one
// LF; a lone CR ends a line too, and the character after it is handed out
// next as it is (a CR there does not pair with an LF). Leading blanks of
// a field are dropped. A quote as a field's first character opens quoting,
// where a doubled quote is one quote; after the closing quote only blanks,
// then a comma, a line end or the file's end, may follow; the file may not
// end inside quotes. A quote after some of a field's text is a character of
// it. An empty line is a record of one empty field, but the last record,
// when it has no field or only an empty one, is not counted (a final line
// break adds no record). A record of more than 254 fields cannot be parsed.
// The count stops after the first record that cannot be parsed.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/sheets/CsvReader.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/ScratchFile.h"

namespace {

constexpr unsigned kComma = 0x2C, kLF = 0x0A, kCR = 0x0D, kBlank = 0x20, kQuote = 0x22;

struct Record {
    bool ok = true;
    bool nearLimit = false;  // its bytes come close to kCsvRecordLimit
    std::vector<std::string> fields;
};

// A plain reading of the bytes by the rules above.
class Plain {
public:
    explicit Plain(const std::string& bytes) {
        if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
            static_cast<unsigned char>(bytes[1]) == 0xFE) {
            width_ = 2;
            at_ = 2;
        } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            at_ = 3;
        }
        bytes_ = bytes;
    }

    std::vector<Record> records() {
        std::vector<Record> out;
        while (!atEnd()) {
            Record r = record();
            const bool emptyAtEnd = atEnd() && (r.fields.empty() || (r.fields.size() == 1 && r.fields[0].empty()));
            if (r.ok && emptyAtEnd) break;
            out.push_back(std::move(r));
            if (!out.back().ok) break;
        }
        return out;
    }

    int width() const { return width_; }

private:
    // An odd last byte of UTF-16 text is not read yet, though it gives no
    // character.
    bool atEnd() const { return !pushed_ && at_ >= bytes_.size(); }

    // The next character: its unit value and its bytes.
    std::optional<std::pair<unsigned, std::string>> readChar() {
        if (at_ + static_cast<std::size_t>(width_) > bytes_.size()) {
            at_ = bytes_.size();
            return std::nullopt;
        }
        std::string c = bytes_.substr(at_, width_);
        at_ += width_;
        unsigned v = static_cast<unsigned char>(c[0]);
        if (width_ == 2) v |= static_cast<unsigned>(static_cast<unsigned char>(c[1])) << 8;
        return std::make_pair(v, c);
    }

    std::optional<std::pair<unsigned, std::string>> nextChar() {
        if (pushed_) return std::exchange(pushed_, std::nullopt);
        auto c = readChar();
        if (!c || c->first != kCR) return c;
        auto next = readChar();
        if (next && next->first == kLF) return next;
        pushed_ = next;
        return c;
    }

    Record record() {
        Record r;
        std::size_t bytes = 0;  // the record's bytes in the buffer so far
        for (;;) {
            std::string field;
            bool quoted = false;
            std::optional<unsigned> ender;  // the character that ended the field; none: the file's end
            for (;;) {
                auto c = nextChar();
                if (!c && quoted) {
                    r.ok = false;
                    return r;
                }
                if (!c) break;
                if (!quoted) {
                    if (c->first == kBlank && field.empty()) continue;
                    if (c->first == kComma || c->first == kLF || c->first == kCR) {
                        ender = c->first;
                        break;
                    }
                    if (c->first == kQuote && field.empty()) {
                        quoted = true;
                        continue;
                    }
                    field += c->second;
                    continue;
                }
                if (c->first != kQuote) {
                    field += c->second;
                    continue;
                }
                auto after = nextChar();
                if (after && after->first == kQuote) {
                    field += after->second;
                    continue;
                }
                while (after && after->first == kBlank) after = nextChar();
                if (!after) break;  // the file ends the field
                if (after->first != kComma && after->first != kLF && after->first != kCR) {
                    r.ok = false;
                    return r;
                }
                ender = after->first;
                break;
            }
            r.fields.push_back(field);
            bytes += 2 + field.size() + (width_ == 1 ? 1 : 0);
            if (bytes + 16 > static_cast<std::size_t>(kCsvRecordLimit)) r.nearLimit = true;
            if (r.fields.size() > static_cast<std::size_t>(kCsvMaxFields)) {
                r.ok = false;
                return r;
            }
            if (!ender || *ender == kLF || *ender == kCR) return r;
        }
    }

    std::string bytes_;
    int width_ = 1;
    std::size_t at_ = 0;
    std::optional<std::pair<unsigned, std::string>> pushed_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = tabulink::fuzz::writeScratchFile("input.csv", data, size);
    Plain plain(std::string(reinterpret_cast<const char*>(data), size));
    const std::vector<Record> expected = plain.records();

    int eightBit = 0, first = 0, rows = 0;
    if (csvOpen(path.c_str(), &eightBit, &first, &rows) != 0) std::abort();
    FUZZ_CHECK(eightBit == (plain.width() == 1 ? 1 : 0));
    FUZZ_CHECK(first == 0);
    // Past a record near the limit the reader may count otherwise.
    bool judged = true;
    for (const Record& r : expected) judged = judged && !r.nearLimit;
    if (judged) {
        FUZZ_CHECK(rows == static_cast<int>(expected.size()));
        const int failed = !expected.empty() && !expected.back().ok ? static_cast<int>(expected.size()) - 1 : -1;
        FUZZ_CHECK(csvFailedRecordIndex() == failed);
        // The last record read whole that holds a character, which decides the sheet's rows.
        int lastWithText = -1;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (!expected[i].ok) break;
            for (const std::string& field : expected[i].fields)
                if (!field.empty()) lastWithText = static_cast<int>(i);
        }
        FUZZ_CHECK(csvLastRecordWithText() == lastWithText);
    }
    for (int r = 0; r < rows; ++r) {
        int fields = 0;
        unsigned char* rec = nullptr;
        const int result = csvReadRecord(&fields, &rec);
        FUZZ_CHECK(fields >= 0 && fields <= kCsvMaxFields + 1);
        if (result != 0) {
            FUZZ_CHECK(r == csvFailedRecordIndex());
            break;
        }
        std::vector<std::string> got;
        std::size_t at = 0;
        for (int k = 0; k < fields; ++k) {
            const std::size_t len = (rec[at] << 8) | rec[at + 1];
            FUZZ_CHECK(at + 2 + len <= static_cast<std::size_t>(kCsvRecordLimit));
            std::string field(reinterpret_cast<const char*>(rec + at + 2), len);
            if (eightBit) {
                FUZZ_CHECK(!field.empty() && field.back() == '\0');
                field.pop_back();
            }
            got.push_back(field);
            at += 2 + len;
        }
        FUZZ_CHECK(rec[at] == 0 && rec[at + 1] == 0);
        if (!judged || static_cast<std::size_t>(r) >= expected.size()) continue;
        if (expected[static_cast<std::size_t>(r)].nearLimit) {
            judged = false;
            continue;
        }
        FUZZ_CHECK(expected[static_cast<std::size_t>(r)].ok);
        FUZZ_CHECK(got == expected[static_cast<std::size_t>(r)].fields);
    }
    csvClose();
    return 0;
}
