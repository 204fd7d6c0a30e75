#include "core/sheets/CsvReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/sheets/SheetStateGuard.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UniqueFd.h"

namespace {

// The open file, read through one buffer: memory stays the same whatever the
// file's size.
constexpr std::size_t kBufferSize = 64 * 1024;
// Plain fields are found a window of bytes at a time and copied a block at a
// time: the buffer is read up to a window past its held bytes, and a field
// written up to a block past its end, so both buffers carry that much room
// beyond their use.
constexpr std::size_t kBlock = 16;
constexpr std::size_t kWindow = 64;

// Process-wide reader state; see the header for the threading rule.
struct Reader {
    pf::UniqueFd fd;
    bool sixteenBit = false;
    unsigned char buffer[kBufferSize + kWindow];
    std::size_t begin = 0;       // buffer[begin, end) is read from the file and not yet handed out
    std::size_t end = 0;
    std::uint64_t fileOffset = 0;  // file offset of buffer[end]
    bool fileEnded = false;        // the file has no byte past buffer[end)
    unsigned char pushed[kCsvMaxCharBytes];
    int pushedLength = 0;  // 0: nothing pushed back
    int failedRecord = -1;
    int lastRecordWithText = -1;
    // Why the last record read failed, and in which of its fields; the
    // fields before that one are whole in `record`.
    CsvFault fault = CsvFault::None;
    int faultField = -1;
    bool recordHoldsNul = false;  // a field of the last record read holds a NUL byte (8-bit files)
    // Counting records: each field's length is kept, its bytes are not.
    bool lengthsOnly = false;
    // kCsvRecordLimit bytes of record, plus room for the closing 16-bit zero
    // and for a block written past the record's last byte.
    unsigned char record[kCsvRecordLimit + 4 + kBlock];
};

Reader& reader() {
    // Zeroed, so that a window read past the held bytes reads no garbage.
    // Never destroyed: a worker may still close it while the process exits.
    static Reader* r = new Reader();
    return *r;
}

SheetStateGuard& csvGuard() {
    static SheetStateGuard g;
    return g;
}

constexpr unsigned kComma = 0x2C, kLF = 0x0A, kCR = 0x0D, kBlank = 0x20, kQuote = 0x22;

// Bytes of 8-bit text that are more than a plain character: the syntax's
// own, CR (which may pair with an LF), the start of a longer character, and
// NUL, which a text cell cannot carry (its record notes it).
constexpr struct SpecialBytes {
    bool is[256] = {};
    constexpr SpecialBytes() {
        for (unsigned b = 0x80; b < 256; ++b) is[b] = true;
        is[kComma] = is[kLF] = is[kCR] = is[kQuote] = is[0] = true;
    }
    constexpr bool operator[](unsigned char b) const { return is[b]; }
} kSpecialByte;

#if defined(__SSE2__)
// Bit k set where p[k] is special (of kSpecialByte), for the 16 bytes from
// `p`: a byte of the syntax, a NUL, or one of 0x80 or more (its top bit set).
inline unsigned specialBits16(const unsigned char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i syntax =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kComma))),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kLF)))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kCR))),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kQuote)))));
    const __m128i nul = _mm_cmpeq_epi8(v, _mm_setzero_si128());
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(syntax, nul), v)));
}
#endif

// How many bytes from `p`, of at most `n`, are plain (none of kSpecialByte).
// Sixteen at a time where the processor can compare them so.
inline std::size_t plainRun(const unsigned char* p, std::size_t n) {
    std::size_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= n; k += 16) {
        const unsigned special = specialBits16(p + k);
        if (special != 0) return k + static_cast<std::size_t>(__builtin_ctz(special));
    }
#endif
    while (k < n && !kSpecialByte[p[k]]) ++k;
    return k;
}

// Reads more of the file so that at least `n` bytes are held, when the file
// has them. False when fewer than `n` are left.
bool ensure(Reader& r, std::size_t n) {
    while (r.end - r.begin < n) {
        if (r.fileEnded) return false;
        if (r.begin > 0) {
            std::memmove(r.buffer, r.buffer + r.begin, r.end - r.begin);
            r.end -= r.begin;
            r.begin = 0;
        }
        const ssize_t got = ::read(r.fd.get(), r.buffer + r.end, kBufferSize - r.end);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // A read error ends the file here; the record being read is then cut short.
            if (got < 0) pf::log(pf::LogLevel::Error, std::string("csv reader: read failed: ") + std::strerror(errno));
            r.fileEnded = true;
            return false;
        }
        r.end += static_cast<std::size_t>(got);
        r.fileOffset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// True when nothing is left to read: no pushed-back character and the file
// has ended.
bool atEnd(Reader& r) { return r.pushedLength == 0 && !ensure(r, 1); }

// Reads one character from the file (ignoring the pushed-back one); returns
// its length, 0 for none (end of file or a short read).
//
// In 8-bit text a lead byte takes its continuation bytes only when they are
// continuation bytes; otherwise it stands alone. Text that is not UTF-8
// (Windows-1252, as older spreadsheet programs write it) thus keeps every
// byte, and a quote or comma after an accented letter is never swallowed.
inline int readChar(Reader& r, unsigned char* out) {
    if (r.sixteenBit) {
        if (!ensure(r, 2)) {
            r.begin = r.end;  // an odd last byte is no character
            return 0;
        }
        out[0] = r.buffer[r.begin];
        out[1] = r.buffer[r.begin + 1];
        r.begin += 2;
        return 2;
    }
    if (r.begin == r.end && !ensure(r, 1)) return 0;
    const unsigned char c = r.buffer[r.begin++];
    out[0] = c;
    if (c < 0xC0) return 1;
    const int more = c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF8 ? 3 : 0;
    if (more == 0 || !ensure(r, static_cast<std::size_t>(more))) return 1;
    for (int k = 0; k < more; ++k)
        if ((r.buffer[r.begin + k] & 0xC0) != 0x80) return 1;
    std::memcpy(out + 1, r.buffer + r.begin, static_cast<std::size_t>(more));
    r.begin += static_cast<std::size_t>(more);
    return more + 1;
}

// The character's value where it matters for the syntax: the 16-bit unit of a
// UTF-16 file, the first byte of an 8-bit one.
inline unsigned syntaxValue(const Reader& r, const unsigned char* ch, int length) {
    if (length == 0) return 0xFFFFFFFFu;
    return r.sixteenBit ? (ch[0] | (ch[1] << 8)) : ch[0];
}

inline int nextChar(Reader& r, unsigned char* out) {
    if (r.pushedLength > 0) {
        const int n = r.pushedLength;
        std::memcpy(out, r.pushed, static_cast<std::size_t>(n));
        r.pushedLength = 0;
        return n;
    }
    if (!r.fd) return 0;
    const int n = readChar(r, out);
    if (syntaxValue(r, out, n) != kCR) return n;
    unsigned char next[kCsvMaxCharBytes];
    const int m = readChar(r, next);
    if (m > 0 && syntaxValue(r, next, m) == kLF) {
        std::memcpy(out, next, static_cast<std::size_t>(m));
        return m;
    }
    if (m > 0) {
        std::memcpy(r.pushed, next, static_cast<std::size_t>(m));
        r.pushedLength = m;
    }
    return n;
}

void putLength(unsigned char* at, unsigned length) {
    at[0] = static_cast<unsigned char>(length >> 8);
    at[1] = static_cast<unsigned char>(length & 0xFF);
}

// Goes back to `offset` of the file with nothing held.
bool seekTo(Reader& r, std::uint64_t offset) {
    if (::lseek(r.fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    r.begin = r.end = 0;
    r.fileOffset = offset;
    r.fileEnded = false;
    return true;
}

// Whether a record read holds any text: a field with at least one byte
// besides the 8-bit terminator.
bool holdsText(const Reader& r, int fields) {
    const unsigned char* at = r.record;
    for (int f = 0; f < fields; ++f) {
        const unsigned length = (at[0] << 8) | at[1];
        if (length > (r.sixteenBit ? 0u : 1u)) return true;
        at += 2 + length;
    }
    return false;
}

// Bit k set where window[k] is special (of kSpecialByte), for k below 64;
// every byte from the `held`-th on counts as special.
inline std::uint64_t specialBits(const unsigned char* window, std::size_t held) {
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    for (std::size_t k = 0; k < kWindow; k += kBlock) bits |= static_cast<std::uint64_t>(specialBits16(window + k)) << k;
#else
    for (std::size_t k = 0; k < kWindow && k < held; ++k)
        if (kSpecialByte[window[k]]) bits |= std::uint64_t{1} << k;
#endif
    if (held < kWindow) bits |= ~std::uint64_t{0} << held;
    return bits;
}

// Reads the record's simple fields straight from the buffer, from the one at
// `start` on: plain 8-bit bytes that do not begin with a blank, ended by a
// comma, an LF or a CR LF already held, fitting the record with their NUL, up
// to the most fields a record may hold. Stops before the first field that is
// not so, for the character-by-character reading to take, or after the
// record's last field; true when the record ended.
//
// Most fields are simple. The special bytes of 64 at a time are found at
// once, and each field's end is the next of them: no field waits for the
// scan of the one before.
bool readSimpleFields(Reader& r, std::size_t& start, int& fieldCount) {
    constexpr std::size_t limit = static_cast<std::size_t>(kCsvRecordLimit);
    unsigned char* const rec = r.record;
    const unsigned char* p = r.buffer + r.begin;
    const unsigned char* const stop = r.buffer + r.end;
    std::size_t next = start;  // the length prefix of the field at p
    int fields = fieldCount;
    bool ended = false;
    const unsigned char* window = p;
    std::uint64_t special = p < stop ? specialBits(p, static_cast<std::size_t>(stop - p)) : 0;  // from p on
    while (p < stop && *p != kBlank && fields < kCsvMaxFields && next + 3 <= limit) {
        while (special == 0) {  // the field goes on past the window
            window = p < window + kWindow ? window + kWindow : p;
            special = specialBits(window, static_cast<std::size_t>(stop - window));
        }
        const int bit = __builtin_ctzll(special);
        const unsigned char* const end = window + bit;
        const std::size_t length = static_cast<std::size_t>(end - p);
        if (end >= stop || length > limit - next - 3) break;  // held only in part, or too long for the record
        std::size_t ender = 1;
        if (*end == kComma || *end == kLF) {
            special &= special - 1;
        } else if (*end == kCR && end + 1 < stop && end[1] == kLF) {  // CR LF is one LF
            special &= ~(std::uint64_t{3} << bit);
            ender = 2;
        } else {
            break;
        }
        unsigned char* const to = rec + next + 2;
        if (!r.lengthsOnly)
            for (std::size_t k = 0; k < length; k += kBlock) std::memcpy(to + k, p + k, kBlock);
        to[length] = 0;
        putLength(rec + next, static_cast<unsigned>(length + 1));
        putLength(to + length + 1, 0);
        ++fields;
        next += 2 + length + 1;
        ended = *end != kComma;
        p = end + ender;
        if (ended) break;
    }
    r.begin = static_cast<std::size_t>(p - r.buffer);
    start = next;
    fieldCount = fields;
    return ended;
}

// What counting needs to know of one line of 8-bit text.
struct LineFacts {
    std::size_t commas = 0;
    bool quoteOrCr = false;  // it holds a quote or a CR: not a plain line
    bool text = false;       // it holds a byte other than a comma or a blank
};

// The facts of the `n` bytes from `p`. Reads up to 15 bytes past them,
// which the buffer's room beyond its held bytes allows.
LineFacts lineFacts(const unsigned char* p, std::size_t n) {
    LineFacts f;
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi8(static_cast<char>(kComma));
    const __m128i blank = _mm_set1_epi8(static_cast<char>(kBlank));
    const __m128i quote = _mm_set1_epi8(static_cast<char>(kQuote));
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCR));
    for (std::size_t k = 0; k < n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const unsigned held = n - k >= 16 ? 0xFFFFu : (1u << (n - k)) - 1;
        const auto bits = [&](__m128i c) { return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c))); };
        if ((bits(quote) | bits(cr)) & held) {
            f.quoteOrCr = true;
            return f;
        }
        unsigned commas = bits(comma) & held;
        f.text = f.text || (~(commas | bits(blank)) & held) != 0;
        for (; commas != 0; commas &= commas - 1) ++f.commas;
    }
#else
    for (std::size_t k = 0; k < n; ++k) {
        if (p[k] == kQuote || p[k] == kCR) {
            f.quoteOrCr = true;
            return f;
        }
        f.commas += p[k] == kComma;
        f.text = f.text || (p[k] != kComma && p[k] != kBlank);
    }
#endif
    return f;
}

// Counting: takes the plain lines held in the buffer as records at once,
// without reading their fields, and stops before the first line that is not
// one. A plain line of 8-bit text holds no quote and no CR but the one of a
// CR LF that ends it; its record has a field per comma and one more, whatever
// its other bytes (none of which a character can swallow), and holds text
// when it holds a byte other than commas and blanks (blanks alone are leading
// blanks, which are dropped). Lines that might make their record fail (too
// many fields, nearly too many bytes) are left to readRecord, and so is a
// line with no byte held after it, which may be the file's last.
void countPlainLines(Reader& r, int& count) {
    if (r.sixteenBit || r.pushedLength != 0) return;
    for (;;) {
        const unsigned char* const p = r.buffer + r.begin;
        const unsigned char* const stop = r.buffer + r.end;
        const void* found = std::memchr(p, static_cast<int>(kLF), static_cast<std::size_t>(stop - p));
        if (!found) return;
        const auto* const lf = static_cast<const unsigned char*>(found);
        if (lf + 1 >= stop) return;
        const std::size_t length = static_cast<std::size_t>(lf - p);
        const std::size_t beforeEnd = length > 0 && p[length - 1] == kCR ? length - 1 : length;
        const LineFacts f = lineFacts(p, beforeEnd);
        const std::size_t fields = f.commas + 1;
        if (f.quoteOrCr || fields > static_cast<std::size_t>(kCsvMaxFields) ||
            length + 3 * fields + 4 > static_cast<std::size_t>(kCsvRecordLimit))
            return;
        if (f.text) r.lastRecordWithText = count;
        ++count;
        r.begin += length + 1;
    }
}

// A call from a thread other than the one that opened the file.
bool csvCallFromAnotherThread() {
    if (csvGuard().heldByCaller() || csvGuard().isFree()) return false;
    pf::log(pf::LogLevel::Error, "csv reader: called from a thread that did not open the file");
    return true;
}

// csvReadRecord for the thread that opened the file, into r.record.
int readRecord(Reader& r, int* fieldCount) {
    *fieldCount = 0;
    putLength(r.record, 0);
    r.fault = CsvFault::None;
    r.faultField = -1;
    r.recordHoldsNul = false;
    if (!r.fd) return -1;
    if (atEnd(r)) return 0;
    // The record cannot be parsed, for `why`, in the field being read.
    auto fail = [&](CsvFault why) {
        r.fault = why;
        r.faultField = *fieldCount;
        return -1;
    };
    auto tooLong = [&] { return fail(CsvFault::TooLong); };

    unsigned char* const rec = r.record;
    std::size_t start = 0;  // offset of the current field's length prefix
    for (;;) {
        if (!r.sixteenBit && r.pushedLength == 0 && readSimpleFields(r, start, *fieldCount)) return 0;
        std::size_t length = 0;  // field bytes so far, at rec[start + 2]
        auto append = [&](const unsigned char* bytes, int n) {
            if (start + 2 + length + static_cast<std::size_t>(n) > static_cast<std::size_t>(kCsvRecordLimit))
                return false;
            if (!r.lengthsOnly) std::memcpy(rec + start + 2 + length, bytes, static_cast<std::size_t>(n));
            length += static_cast<std::size_t>(n);
            // In 8-bit text a NUL is a character of its own, never part of a longer one.
            if (!r.sixteenBit && n == 1 && bytes[0] == 0) r.recordHoldsNul = true;
            return true;
        };
        unsigned char ch[kCsvMaxCharBytes];
        unsigned ender = 0;  // what ended the field; 0 for the end of the file
        bool quoted = false;

        for (;;) {  // unquoted
            // Plain 8-bit text runs straight from the buffer into the field,
            // and a comma or LF after it ends the field there.
            if (!r.sixteenBit && r.pushedLength == 0) {
                const unsigned char* from = r.buffer + r.begin;
                const unsigned char* stop = r.buffer + r.end;
                const unsigned char* p = from;
                if (length == 0)
                    while (p < stop && *p == kBlank) ++p;  // leading blanks are dropped
                // As far as the record has room; a plain byte past that
                // room makes the record too long.
                const std::size_t used = start + 2 + length;
                const std::size_t limit = static_cast<std::size_t>(kCsvRecordLimit);
                const std::size_t room = used < limit ? limit - used : 0;
                const unsigned char* const bound = stop - p > static_cast<std::ptrdiff_t>(room) ? p + room : stop;
                const std::size_t run = plainRun(p, static_cast<std::size_t>(bound - p));
                if (!r.lengthsOnly) std::memcpy(rec + start + 2 + length, p, run);
                p += run;
                length += run;
                if (p == bound && p < stop && !kSpecialByte[*p]) return tooLong();
                if (p < stop && (*p == kComma || *p == kLF)) {
                    ender = *p;
                    r.begin += static_cast<std::size_t>(p + 1 - from);
                    break;
                }
                if (p + 1 < stop && *p == kCR && p[1] == kLF) {  // CR LF is one LF
                    ender = kLF;
                    r.begin += static_cast<std::size_t>(p + 2 - from);
                    break;
                }
                r.begin += static_cast<std::size_t>(p - from);
            }
            const int n = nextChar(r, ch);
            if (n == 0) {
                if (atEnd(r)) break;
                continue;
            }
            const unsigned c = syntaxValue(r, ch, n);
            if (c == kBlank && length == 0) continue;
            if (c == kComma || c == kLF || c == kCR) {
                ender = c;
                break;
            }
            // A quote opens a quoted field only as its first character
            // (leading blanks aside); after some of its text it is a
            // character of the field (Robert "Bob"), as spreadsheet programs
            // and Python's csv read it.
            if (c == kQuote && length == 0) {
                quoted = true;
                break;
            }
            if (!append(ch, n)) return tooLong();
        }

        while (quoted) {
            const int n = nextChar(r, ch);
            if (n == 0) {
                // A quote still open at the end of the file: the record is
                // broken, and dropping its last field quietly would lose data.
                if (atEnd(r)) return fail(CsvFault::QuoteLeftOpen);
                continue;
            }
            if (syntaxValue(r, ch, n) != kQuote) {
                if (!append(ch, n)) return tooLong();
                continue;
            }
            int m = nextChar(r, ch);
            unsigned c = syntaxValue(r, ch, m);
            if (c == kQuote) {
                if (!append(ch, m)) return tooLong();
                continue;
            }
            while (c == kBlank) {
                m = nextChar(r, ch);
                c = syntaxValue(r, ch, m);
            }
            if (m == 0 && atEnd(r)) {
                // The closing quote was the file's last character (blanks
                // aside): the field and its line are complete.
                ender = 0;
                quoted = false;
            } else if (c == kComma || c == kLF || c == kCR) {
                ender = c;
                quoted = false;
            } else {
                return fail(CsvFault::TextAfterQuote);
            }
        }

        if (!r.sixteenBit) {
            const unsigned char nul = 0;
            if (!append(&nul, 1)) return tooLong();
            rec[start + 2 + length - 1] = 0;  // kept when only lengths are
        }
        putLength(rec + start, static_cast<unsigned>(length));
        putLength(rec + start + 2 + length, 0);
        if (++*fieldCount > kCsvMaxFields) {
            r.fault = CsvFault::TooManyFields;
            r.faultField = kCsvMaxFields;  // the first field past the most a record holds
            return -1;
        }
        if (ender != kComma) return 0;
        start += 2 + length;
    }
}

}  // namespace

int csvNextChar(unsigned char* out) {
    if (csvCallFromAnotherThread()) return 0;
    return nextChar(reader(), out);
}

int csvReadRecord(int* fieldCount, unsigned char** record) {
    if (csvCallFromAnotherThread()) {
        *fieldCount = 0;
        *record = nullptr;
        return -1;
    }
    Reader& r = reader();
    *record = r.record;
    return readRecord(r, fieldCount);
}

int csvCountRecords() {
    if (csvCallFromAnotherThread()) return 0;
    Reader& r = reader();
    if (!r.fd) return 0;
    const std::uint64_t origin = r.fileOffset - (r.end - r.begin);
    unsigned char pushed[kCsvMaxCharBytes];
    const int pushedLength = r.pushedLength;
    std::memcpy(pushed, r.pushed, sizeof pushed);

    r.failedRecord = -1;
    r.lastRecordWithText = -1;
    int count = 0;
    r.lengthsOnly = true;
    while (!atEnd(r)) {
        countPlainLines(r, count);  // leaves a byte held: not at the end
        int fields = 0;
        const unsigned char* const record = r.record;
        if (readRecord(r, &fields) != 0) {
            r.failedRecord = count;
            ++count;
            break;
        }
        if (holdsText(r, fields)) r.lastRecordWithText = count;
        if (atEnd(r)) {
            const unsigned firstLength = (record[0] << 8) | record[1];
            const bool empty = fields == 0 ||
                               (fields == 1 && (firstLength == 0 || (firstLength == 1 && record[2] == 0)));
            if (!empty) ++count;
            break;
        }
        ++count;
    }
    r.lengthsOnly = false;

    if (!seekTo(r, origin)) {
        pf::log(pf::LogLevel::Error, std::string("csv reader: cannot go back in the file: ") + std::strerror(errno));
        r.fileEnded = true;  // nothing more can be read; the records counted stay unread
    }
    r.pushedLength = pushedLength;
    std::memcpy(r.pushed, pushed, sizeof pushed);
    return count;
}

int csvFailedRecordIndex() {
    if (csvCallFromAnotherThread()) return -1;
    return reader().failedRecord;
}

bool csvRecordHoldsNul() {
    if (csvCallFromAnotherThread()) return false;
    return reader().recordHoldsNul;
}

CsvFault csvLastFault() {
    if (csvCallFromAnotherThread()) return CsvFault::None;
    return reader().fault;
}

int csvFaultFieldIndex() {
    if (csvCallFromAnotherThread()) return -1;
    return reader().faultField;
}

int csvLastRecordWithText() {
    if (csvCallFromAnotherThread()) return -1;
    return reader().lastRecordWithText;
}

int csvOpen(const char* path, int* eightBit, int* firstRow, int* rowCount) {
    csvGuard().acquire();
    Reader& r = reader();
    r.fd.reset();
    putLength(r.record, 0);
    r.failedRecord = -1;
    r.lastRecordWithText = -1;
    r.pushedLength = 0;
    r.begin = r.end = 0;
    r.fileOffset = 0;
    r.fileEnded = false;

    // O_NONBLOCK: a FIFO in place of a file must not block the open; only a
    // regular file is read, so that a device or FIFO can never make the
    // reader wait or read without end.
    pf::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        csvGuard().release();
        return -1;
    }
    r.fd = std::move(fd);

    r.sixteenBit = false;
    std::uint64_t start = 0;
    if (ensure(r, 2) && r.buffer[0] == 0xFF && r.buffer[1] == 0xFE) {
        r.sixteenBit = true;
        start = 2;
    } else if (ensure(r, 3) && r.buffer[0] == 0xEF && r.buffer[1] == 0xBB && r.buffer[2] == 0xBF) {
        start = 3;
    }
    r.begin = static_cast<std::size_t>(std::min<std::uint64_t>(start, r.end));
    *eightBit = r.sixteenBit ? 0 : 1;

    *firstRow = 0;
    *rowCount = csvCountRecords();
    return 0;
}

int csvClose() {
    if (csvCallFromAnotherThread()) return -1;
    if (!csvGuard().heldByCaller()) return 0;
    Reader& r = reader();
    r.fd.reset();
    r.begin = r.end = 0;
    r.pushedLength = 0;
    csvGuard().release();
    return 0;
}
