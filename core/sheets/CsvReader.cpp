#include "core/sheets/CsvReader.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Process-wide reader state; see the header for the threading rule.
// The open file's bytes, read whole at open; gPosition is the next to read.
bool gOpen = false;
std::vector<unsigned char> gData;
size_t gPosition = 0;
bool gSixteenBit = false;
unsigned char gPushed[kCsvMaxCharBytes];
int gPushedLength = 0;  // 0: nothing pushed back
int gFailedRecord = -1;
// kCsvRecordLimit bytes of record, plus room for the closing 16-bit zero.
unsigned char gRecord[kCsvRecordLimit + 4];

constexpr unsigned kComma = 0x2C, kLF = 0x0A, kCR = 0x0D, kBlank = 0x20, kQuote = 0x22;

// True when nothing is left to read: no pushed-back character and the file
// has ended.
bool atEnd() { return gPushedLength == 0 && gPosition >= gData.size(); }

// Reads one character from the file (ignoring the pushed-back one); returns
// its length, 0 for none (end of file or a short read).
//
// In 8-bit text a lead byte takes its continuation bytes only when they are
// continuation bytes; otherwise it stands alone. Text that is not UTF-8
// (Windows-1252, as older spreadsheet programs write it) thus keeps every
// byte, and a quote or comma after an accented letter is never swallowed.
int readChar(unsigned char* out) {
    size_t left = gData.size() - gPosition;
    if (gSixteenBit) {
        if (left < 2) {
            gPosition = gData.size();
            return 0;
        }
        out[0] = gData[gPosition];
        out[1] = gData[gPosition + 1];
        gPosition += 2;
        return 2;
    }
    if (left == 0) return 0;
    unsigned char c = gData[gPosition++];
    out[0] = c;
    int more = 0;
    if (c >= 0xC0 && c < 0xE0) more = 1;
    else if (c >= 0xE0 && c < 0xF0) more = 2;
    else if (c >= 0xF0 && c < 0xF8) more = 3;
    if (more == 0 || static_cast<size_t>(more) > left - 1) return 1;
    for (int k = 0; k < more; ++k)
        if ((gData[gPosition + k] & 0xC0) != 0x80) return 1;
    std::memcpy(out + 1, &gData[gPosition], more);
    gPosition += more;
    return more + 1;
}

// The character's value where it matters for the syntax: the 16-bit unit of a
// UTF-16 file, the first byte of an 8-bit one.
unsigned syntaxValue(const unsigned char* ch, int length) {
    if (length == 0) return 0xFFFFFFFFu;
    return gSixteenBit ? (ch[0] | (ch[1] << 8)) : ch[0];
}

void putLength(unsigned char* at, unsigned length) {
    at[0] = static_cast<unsigned char>(length >> 8);
    at[1] = static_cast<unsigned char>(length & 0xFF);
}

}  // namespace

int csvNextChar(unsigned char* out) {
    if (gPushedLength > 0) {
        int n = gPushedLength;
        std::memcpy(out, gPushed, n);
        gPushedLength = 0;
        return n;
    }
    if (!gOpen) return 0;
    int n = readChar(out);
    if (syntaxValue(out, n) != kCR) return n;
    unsigned char next[kCsvMaxCharBytes];
    int m = readChar(next);
    if (m > 0 && syntaxValue(next, m) == kLF) {
        std::memcpy(out, next, m);
        return m;
    }
    if (m > 0) {
        std::memcpy(gPushed, next, m);
        gPushedLength = m;
    }
    return n;
}

int csvReadRecord(int* fieldCount, unsigned char** record) {
    *fieldCount = 0;
    *record = gRecord;
    putLength(gRecord, 0);
    if (!gOpen) return -1;
    if (atEnd()) return 0;

    size_t start = 0;  // offset of the current field's length prefix
    for (;;) {
        size_t length = 0;  // field bytes so far, at gRecord[start + 2]
        auto append = [&](const unsigned char* bytes, int n) {
            if (start + 2 + length + n > static_cast<size_t>(kCsvRecordLimit)) return false;
            std::memcpy(gRecord + start + 2 + length, bytes, n);
            length += n;
            return true;
        };
        unsigned char ch[kCsvMaxCharBytes];
        unsigned ender = 0;  // what ended the field; 0 for the end of the file
        bool quoted = false;

        for (;;) {  // unquoted
            int n = csvNextChar(ch);
            if (n == 0) {
                if (atEnd()) break;
                continue;
            }
            unsigned c = syntaxValue(ch, n);
            if (c == kBlank && length == 0) continue;
            if (c == kComma || c == kLF || c == kCR) { ender = c; break; }
            if (c == kQuote) { quoted = true; break; }
            if (!append(ch, n)) return -1;
        }

        while (quoted) {
            int n = csvNextChar(ch);
            if (n == 0) {
                // A quote still open at the end of the file: the record is
                // broken, and dropping its last field quietly would lose data.
                if (atEnd()) return -1;
                continue;
            }
            if (syntaxValue(ch, n) != kQuote) {
                if (!append(ch, n)) return -1;
                continue;
            }
            int m = csvNextChar(ch);
            unsigned c = syntaxValue(ch, m);
            if (c == kQuote) {
                if (!append(ch, m)) return -1;
                continue;
            }
            while (c == kBlank) {
                m = csvNextChar(ch);
                c = syntaxValue(ch, m);
            }
            if (m == 0 && atEnd()) {
                // The closing quote was the file's last character (blanks
                // aside): the field and its line are complete.
                ender = 0;
                quoted = false;
            } else if (c == kComma || c == kLF || c == kCR) {
                ender = c;
                quoted = false;
            } else {
                return -1;
            }
        }

        if (!gSixteenBit) {
            const unsigned char nul = 0;
            if (!append(&nul, 1)) return -1;
        }
        putLength(gRecord + start, static_cast<unsigned>(length));
        putLength(gRecord + start + 2 + length, 0);
        if (++*fieldCount > kCsvMaxFields) return -1;
        if (ender != kComma) return 0;
        start += 2 + length;
    }
}

int csvCountRecords() {
    if (!gOpen) return 0;
    size_t origin = gPosition;
    unsigned char pushed[kCsvMaxCharBytes];
    int pushedLength = gPushedLength;
    std::memcpy(pushed, gPushed, sizeof pushed);

    gFailedRecord = -1;
    int count = 0;
    while (!atEnd()) {
        int fields = 0;
        unsigned char* record = nullptr;
        if (csvReadRecord(&fields, &record) != 0) {
            gFailedRecord = count;
            ++count;
            break;
        }
        if (atEnd()) {
            unsigned firstLength = (record[0] << 8) | record[1];
            bool empty = fields == 0 ||
                         (fields == 1 && (firstLength == 0 || (firstLength == 1 && record[2] == 0)));
            if (!empty) ++count;
            break;
        }
        ++count;
    }

    gPosition = origin;
    gPushedLength = pushedLength;
    std::memcpy(gPushed, pushed, sizeof pushed);
    return count;
}

int csvFailedRecordIndex() { return gFailedRecord; }

int csvOpen(const char* path, int* eightBit, int* firstRow, int* rowCount) {
    csvClose();
    putLength(gRecord, 0);
    gFailedRecord = -1;
    std::ifstream in(path, std::ios::binary);
    if (!in) return -1;
    gData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        gData.clear();
        return -1;
    }
    gOpen = true;

    gSixteenBit = false;
    gPosition = 0;
    if (gData.size() >= 2 && gData[0] == 0xFF && gData[1] == 0xFE) {
        gSixteenBit = true;
        gPosition = 2;
    } else if (gData.size() >= 3 && gData[0] == 0xEF && gData[1] == 0xBB && gData[2] == 0xBF) {
        gPosition = 3;
    }
    *eightBit = gSixteenBit ? 0 : 1;

    gPushedLength = 0;
    *firstRow = 0;
    *rowCount = csvCountRecords();
    return 0;
}

int csvClose() {
    gOpen = false;
    gData.clear();
    gData.shrink_to_fit();
    gPosition = 0;
    gPushedLength = 0;
    return 0;
}
