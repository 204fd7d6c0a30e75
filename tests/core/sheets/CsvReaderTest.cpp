#include "core/sheets/CsvReader.h"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Unicode.h"
#include "tests/support/TestSupport.h"

namespace {

using tabulink::test::TempDir;

// The process's resident memory in KiB.
long residentKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    if (status) std::fclose(status);
    return kib;
}
using Records = std::vector<std::vector<std::string>>;

struct Opened {
    int result = 0;
    int eightBit = -1;
    int rowCount = -1;
    Records records;  // each field's bytes without the 8-bit terminator
    bool lastReadFailed = false;
};

// Opens `bytes` as a file and reads as many records as the reader counts.
Opened readAll(const TempDir& dir, const std::string& bytes) {
    auto path = dir.path() / "in.csv";
    tabulink::test::writeFileBytes(path, bytes);
    Opened o;
    int firstRow = -1;
    o.result = csvOpen(path.c_str(), &o.eightBit, &firstRow, &o.rowCount);
    if (o.result != 0) return o;
    EXPECT_EQ(firstRow, 0);
    for (int r = 0; r < o.rowCount; ++r) {
        int fields = 0;
        unsigned char* rec = nullptr;
        o.lastReadFailed = csvReadRecord(&fields, &rec) != 0;
        std::vector<std::string> row;
        size_t at = 0;
        for (int f = 0; f < fields; ++f) {
            size_t len = (rec[at] << 8) | rec[at + 1];
            std::string field(reinterpret_cast<char*>(rec + at + 2), len);
            if (o.eightBit) {
                EXPECT_FALSE(field.empty()) << "8-bit fields carry their NUL";
                if (!field.empty()) {
                    EXPECT_EQ(field.back(), '\0');
                    field.pop_back();
                }
            }
            row.push_back(field);
            at += 2 + len;
        }
        if (!o.lastReadFailed) {
            EXPECT_EQ((rec[at] << 8) | rec[at + 1], 0) << "record ends with a zero length";
        }
        o.records.push_back(row);
    }
    csvClose();
    return o;
}

TEST(CsvReader, RecordsAndFieldsOfEightBitFiles) {
    const struct {
        const char* name;
        std::string bytes;
        Records expected;
    } cases[] = {
        {"bom, quoted comma and doubled quote", "\xEF\xBB\xBF" "a,\"b,c\",\"say \"\"hi\"\"\"\n",
         {{"a", "b,c", "say \"hi\""}}},
        {"CR LF line ends", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"lone CR line ends", "a,b\rc,d", {{"a", "b"}, {"c", "d"}}},
        {"final line break adds no record", "a\n", {{"a"}}},
        {"trailing empty line adds no record", "a\n\n", {{"a"}}},
        {"empty line inside is a record of one empty field", "a\n\nb\n", {{"a"}, {""}, {"b"}}},
        {"leading blanks dropped, trailing kept", "  x  ,y\n", {{"x  ", "y"}}},
        {"line break inside quotes stays in the field", "\"one\ntwo\",z\n", {{"one\ntwo", "z"}}},
        {"CR LF inside quotes folds to LF", "\"one\r\ntwo\"\r\n", {{"one\ntwo"}}},
        {"comma at the very end adds an empty field", "a,", {{"a", ""}}},
        // A quote opens a quoted field only as its first character; later
        // it is a character of the field, doubled or not.
        {"quote after text is a character", "ab\"c,d\"\n", {{"ab\"c", "d\""}}},
        {"doubled quote after text stays doubled", "a\"\"b,c\n", {{"a\"\"b", "c"}}},
        {"quote after leading blanks opens the field", "  \"q,r\",a\n", {{"q,r", "a"}}},
        {"quote as the file's last character after text", "x\"", {{"x\""}}},
        {"blanks after a closing quote are skipped", "\"a\"  ,b\n", {{"a", "b"}}},
        // A quoted last field without a final line break keeps its line.
        {"quoted last field at end of file", "a,b\n\"c\",\"d\"", {{"a", "b"}, {"c", "d"}}},
        {"closing quote then blanks at end of file", "\"c\"  ", {{"c"}}},
        {"byte that starts no UTF-8 character stands alone", "a\x80" "b\n", {{"a\x80" "b"}}},
        {"Windows-1252 accent before a quote", "\"Zo\xEB\",x\n", {{"Zo\xEB", "x"}}},
        {"UTF-8 sequences kept whole", "caf\xC3\xA9,\xE2\x82\xAC\n", {{"caf\xC3\xA9", "\xE2\x82\xAC"}}},
        {"Windows-1252 bytes kept as stored", "caf\xE9\n", {{"caf\xE9"}}},
        {"empty file has no records", "", {}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o = readAll(dir, c.bytes);
        ASSERT_EQ(o.result, 0);
        EXPECT_EQ(o.eightBit, 1);
        EXPECT_EQ(o.rowCount, static_cast<int>(c.expected.size()));
        EXPECT_EQ(o.records, c.expected);
        EXPECT_FALSE(o.lastReadFailed);
        EXPECT_EQ(csvFailedRecordIndex(), -1);
    }
}

TEST(CsvReader, Utf16LittleEndianFieldsAreRawUnits) {
    TempDir dir;
    Opened o = readAll(dir, std::string("\xFF\xFE" "a\0b\0,\0\"\0x\0\"\0\r\0\n\0,\0", 20));
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.eightBit, 0);
    ASSERT_EQ(o.rowCount, 2);
    EXPECT_EQ(o.records[0], (std::vector<std::string>{std::string("a\0b\0", 4), std::string("x\0", 2)}));
    EXPECT_EQ(o.records[1], (std::vector<std::string>{"", ""}));  // empty UTF-16 fields have length 0
}

TEST(CsvReader, BigEndianMarkIsReadAsEightBitText) {
    TempDir dir;
    Opened o = readAll(dir, "\xFE\xFF" "a\n");
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.eightBit, 1);
    ASSERT_EQ(o.rowCount, 1);
    EXPECT_EQ(o.records[0][0], "\xFE\xFF" "a");
}

// A record the reader cannot parse is counted and reported, never dropped
// together with everything after it.
TEST(CsvReader, UnparsableRecordIsCountedAndReported) {
    std::string fields254, fields255, wideFields;
    for (int i = 0; i < 254; ++i) fields254 += "x,";
    fields254.pop_back();
    fields255 = fields254 + ",y";
    for (int i = 0; i < 200; ++i) wideFields += std::string(60, static_cast<char>('a' + i % 26)) + ",";
    const struct {
        const char* name;
        std::string bytes;
        int rowCount;
        int failedIndex;
    } cases[] = {
        {"254 fields are read", "a\n" + fields254 + "\nb\n", 3, -1},
        {"255 fields fail", "a\n" + fields255 + "\nb\n", 2, 1},
        {"text after a closing quote", "a\n\"x\"y,z\nb\n", 2, 1},
        {"quote left open at the end", "a\n\"open", 2, 1},
        {"record longer than the buffer", "a\n" + std::string(kCsvRecordLimit, 'q') + "\nb\n", 2, 1},
        {"longest record that fits", std::string(kCsvRecordLimit - 3, 'q') + "\n", 1, -1},
        {"a field after the longest one that fits", std::string(kCsvRecordLimit - 3, 'q') + ",x\n", 1, 0},
        {"an empty field after the longest one that fits", std::string(kCsvRecordLimit - 3, 'q') + ",\n", 1, 0},
        {"fields that together outgrow the buffer", "a\n" + wideFields + "\nb\n", 2, 1},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o = readAll(dir, c.bytes);
        ASSERT_EQ(o.result, 0);
        EXPECT_EQ(o.rowCount, c.rowCount);
        EXPECT_EQ(csvFailedRecordIndex(), c.failedIndex);
        EXPECT_EQ(o.lastReadFailed, c.failedIndex >= 0);
    }
}

// Plain fields are found many bytes at a time: a field, a quote, a CR LF or
// the end of the file reads the same wherever it falls among those bytes.
TEST(CsvReader, FieldsReadAlikeWhereverTheScanMeetsThem) {
    const std::string a63(63, 'a'), a64(64, 'a');
    const struct {
        const char* name;
        std::string bytes;
        Records expected;
    } cases[] = {
        {"quote as the 64th byte", a63 + "\"b,c\"\n", {{a63 + "\"b", "c\""}}},
        {"quoted field whose quote is the 64th byte", a63 + ",\"b,c\"\n", {{a63, "b,c"}}},
        {"CR as the 64th byte, LF the 65th", a63 + "\r\nb", {{a63}, {"b"}}},
        {"lone CR as the 64th byte", a63 + "\rb\n", {{a63}, {"b"}}},
        {"comma as the 65th byte", a64 + ",b\n", {{a64, "b"}}},
        {"field of 200 bytes", std::string(200, 'z') + ",y\r\n", {{std::string(200, 'z'), "y"}}},
        {"17 bytes, no line end", "abcdefgh,ijklmnop", {{"abcdefgh", "ijklmnop"}}},
        {"64 bytes, no line end", std::string(30, 'a') + "," + std::string(33, 'b'),
         {{std::string(30, 'a'), std::string(33, 'b')}}},
        {"CR as the last byte", "a,b\r", {{"a", "b"}}},
        {"empty fields", ",,\r\n,\n", {{"", "", ""}, {"", ""}}},
        {"field holding a NUL", std::string("a\0b,c\n", 6), {{std::string("a\0b", 3), "c"}}},
        {"blank-led field among plain ones", "a,  b,c\n", {{"a", "b", "c"}}},
        {"accented field among plain ones", "a,caf\xC3\xA9,c\n", {{"a", "caf\xC3\xA9", "c"}}},
        {"quoted field among plain ones", "a,\"b,c\",d\r\ne\n", {{"a", "b,c", "d"}, {"e"}}},
    };
    TempDir dir;
    const std::string filler = std::string(70000, 'p') + "\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // First a line longer than the reading buffer, so that the buffer
        // holds plain text past the short file's bytes: the scan must stop
        // at the file's end, not at the next special byte it meets there.
        EXPECT_TRUE(readAll(dir, filler).lastReadFailed);
        Opened o = readAll(dir, c.bytes);
        ASSERT_EQ(o.result, 0);
        EXPECT_EQ(o.records, c.expected);
        EXPECT_FALSE(o.lastReadFailed);
    }

    // Fields of every length from 0 to 80 on lines ending in LF or CR LF,
    // behind a first line of each length up to 64: every field end and line
    // end meets every offset of a scan.
    for (std::size_t shift = 0; shift <= 64; ++shift) {
        SCOPED_TRACE(shift);
        std::string bytes = std::string(shift, 's') + "\n";
        Records expected = {{std::string(shift, 's')}};
        for (std::size_t length = 0; length <= 80; ++length) {
            const std::string field(length, static_cast<char>('a' + length % 26));
            bytes += field + ",x," + field + (length % 2 ? "\r\n" : "\n");
            expected.push_back({field, "x", field});
        }
        Opened o = readAll(dir, bytes);
        ASSERT_EQ(o.result, 0);
        EXPECT_EQ(o.records, expected);
    }
}

// Plain fields fill a record to its last byte; one byte more is the field
// that does not fit.
TEST(CsvReader, PlainFieldsFillTheRecordToTheByte) {
    // 100 fields of 118 bytes take 100 * (2 + 118 + 1) bytes of the record;
    // a last field of 79 bytes takes the rest, 2 + 79 + 1.
    std::string fields;
    for (int i = 0; i < 100; ++i) fields += std::string(118, 'f') + ",";
    static_assert(kCsvRecordLimit == 100 * 121 + 82);
    const struct {
        const char* name;
        std::string bytes;
        bool fails;
        int fieldCount;
    } cases[] = {
        {"last field fits exactly", fields + std::string(79, 'g') + "\r\nh\n", false, 101},
        {"last field one byte over", fields + std::string(80, 'g') + "\r\nh\n", true, 100},
        {"an empty field after a full record", fields + std::string(79, 'g') + ",\nh\n", true, 101},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / "full.csv";
        tabulink::test::writeFileBytes(path, c.bytes);
        int eightBit = 0, first = 0, rows = 0;
        ASSERT_EQ(csvOpen(path.c_str(), &eightBit, &first, &rows), 0);
        EXPECT_EQ(csvFailedRecordIndex(), c.fails ? 0 : -1);
        int fields = 0;
        unsigned char* rec = nullptr;
        EXPECT_EQ(csvReadRecord(&fields, &rec) != 0, c.fails);
        EXPECT_EQ(fields, c.fieldCount);
        EXPECT_EQ(csvLastFault(), c.fails ? CsvFault::TooLong : CsvFault::None);
        EXPECT_EQ(csvFaultFieldIndex(), c.fails ? c.fieldCount : -1);
        if (!c.fails) {
            ASSERT_EQ(csvReadRecord(&fields, &rec), 0);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 2)), "h");
        }
        csvClose();
    }
}

// The file is read through a buffer far smaller than this one: records,
// characters, quotes and CR LF pairs that straddle the buffer's edges read as
// they do anywhere else, and the count goes back to the first record.
TEST(CsvReader, RecordsAcrossTheReadingBufferReadWhole) {
    std::string bytes = "\xEF\xBB\xBF";
    Records expected;
    for (int i = 0; bytes.size() < 300000; ++i) {
        // Lines of varying length so that every kind of character meets an edge.
        const std::string pad(static_cast<std::size_t>(i % 97), 'p');
        const std::string name = "Zo\xC3\xAB \xE2\x82\xAC" + pad;
        const std::string quoted = "say \"\"hi\"\",\r\nthere" + pad;
        bytes += name + ",\"" + quoted + "\"," + std::to_string(i) + "\r\n";
        expected.push_back({name, "say \"hi\",\nthere" + pad, std::to_string(i)});
    }
    TempDir dir;
    Opened o = readAll(dir, bytes);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.rowCount, static_cast<int>(expected.size()));
    EXPECT_EQ(o.records, expected);
    EXPECT_FALSE(o.lastReadFailed);
}

// A large file is read through the reader's buffer, never held whole: what
// the process holds grows by far less than the file.
TEST(CsvReader, ALargeFileIsReadInBoundedMemory) {
    TempDir dir;
    const auto path = dir.path() / "large.csv";
    {
        std::string chunk;
        for (int i = 0; i < 4096; ++i) chunk += "Guest name,0412 345 678,guest@example.com,12.50\n";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (int i = 0; i < 160; ++i) ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), f), chunk.size());
        std::fclose(f);
    }
    const long before = residentKiB();
    int eightBit = 0, first = 0, rows = 0;
    ASSERT_EQ(csvOpen(path.c_str(), &eightBit, &first, &rows), 0);
    EXPECT_EQ(rows, 4096 * 160);
    int fields = 0;
    unsigned char* rec = nullptr;
    for (int r = 0; r < rows; r += 1) ASSERT_EQ(csvReadRecord(&fields, &rec), 0);
    const long grown = residentKiB() - before;
    csvClose();
    EXPECT_LT(grown, 8 * 1024) << "the 30 MiB file was held in memory";
}

TEST(CsvReader, CrThenOtherCharacterIsPushedBack) {
    TempDir dir;
    auto path = dir.path() / "in.csv";
    tabulink::test::writeFileBytes(path, "\rx");
    int eightBit = 0, first = 0, rows = 0;
    ASSERT_EQ(csvOpen(path.c_str(), &eightBit, &first, &rows), 0);
    unsigned char ch[kCsvMaxCharBytes];
    ASSERT_EQ(csvNextChar(ch), 1);
    EXPECT_EQ(ch[0], '\r');
    ASSERT_EQ(csvNextChar(ch), 1);
    EXPECT_EQ(ch[0], 'x');
    EXPECT_EQ(csvNextChar(ch), 0);
    csvClose();
}

// The file open belongs to the thread that opened it; another thread's reads
// are refused and leave the reader where it stood.
TEST(CsvReader, AnotherThreadCannotReadTheOpenFile) {
    TempDir dir;
    const auto path = dir.path() / "mine.csv";
    tabulink::test::writeFileBytes(path, "a\nb\n");
    int eightBit = 0, first = 0, rows = 0;
    ASSERT_EQ(csvOpen(path.c_str(), &eightBit, &first, &rows), 0);
    int result = 0, fields = -1, closed = 0;
    std::thread other([&] {
        unsigned char* rec = nullptr;
        result = csvReadRecord(&fields, &rec);
        closed = csvClose();
    });
    other.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(fields, 0);
    EXPECT_EQ(closed, -1);
    unsigned char* rec = nullptr;
    ASSERT_EQ(csvReadRecord(&fields, &rec), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 2)), "a");
    EXPECT_EQ(csvClose(), 0);
}

TEST(CsvReader, MissingFileFailsToOpen) {
    TempDir dir;
    int eightBit = 0, first = 0, rows = 0;
    EXPECT_EQ(csvOpen((dir.path() / "absent.csv").c_str(), &eightBit, &first, &rows), -1);
    int fields = 7;
    unsigned char* rec = nullptr;
    EXPECT_EQ(csvReadRecord(&fields, &rec), -1);
    EXPECT_EQ(fields, 0);
}

// Files written by LibreOffice from one group-message sheet, in the three
// encodings it offers; see tests/fixtures/csv/make.sh.
TEST(CsvReader, LibreOfficeExportsReadAlike) {
    const Records expected = {
        {"Define", "", "", ""},
        {"", "Company", "Caf\xC3\xA9 Zo\xC3\xAB", ""},
        {"Message", "Hi {FirstName}, your code is {Code}", "", ""},
        {"To", "", "", ""},
        {"FirstName", "Mobile", "Code", "Note"},
        {"Jos\xC3\xA9", "+61 412 345 678", "12.6", "says \"hi\", ok"},
        {"Anna", "0412 000 111\n0413 222 333", "7", "line1\nline2"},
        {"Zo\xC3\xAB", "5551234", "", "\xE2\x82\xAC price"},
    };
    const struct { const char* file; bool utf16; bool cp1252; } files[] = {
        {"csv/libreoffice-utf8.csv", false, false},
        {"csv/libreoffice-utf16.csv", true, false},
        {"csv/libreoffice-cp1252.csv", false, true},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        int eightBit = 0, first = 0, rows = 0;
        ASSERT_EQ(csvOpen(tabulink::test::fixturePath(f.file).c_str(), &eightBit, &first, &rows), 0);
        EXPECT_EQ(eightBit, f.utf16 ? 0 : 1);
        ASSERT_EQ(rows, static_cast<int>(expected.size()));
        for (int r = 0; r < rows; ++r) {
            int fields = 0;
            unsigned char* rec = nullptr;
            ASSERT_EQ(csvReadRecord(&fields, &rec), 0);
            ASSERT_EQ(fields, static_cast<int>(expected[r].size())) << "row " << r;
            size_t at = 0;
            for (int c = 0; c < fields; ++c) {
                size_t len = (rec[at] << 8) | rec[at + 1];
                std::string text;
                if (f.utf16) {
                    std::u16string units;
                    for (size_t k = 0; k + 1 < len; k += 2)
                        units += static_cast<char16_t>(rec[at + 2 + k] | (rec[at + 3 + k] << 8));
                    text = pf::utf16ToUtf8(units);
                } else {
                    text.assign(reinterpret_cast<char*>(rec + at + 2), len - 1);
                    if (f.cp1252) text = pf::windows1252ToUtf8(text);
                }
                EXPECT_EQ(text, expected[r][c]) << "row " << r << " column " << c;
                at += 2 + len;
            }
        }
        csvClose();
    }
}

}  // namespace
