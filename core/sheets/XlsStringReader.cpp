/*
 * Reads BIFF8 data that may run from one record's body into the CONTINUE records right after it.
 * The constructor collects the body of the first record and of each following CONTINUE record as a
 * segment, cut to what lies inside the stream. A cursor (segment, offset) then walks these
 * segments. advance moves plain bytes across segment ends, while readCharacters reads a fresh
 * flags byte at each boundary and may switch between 8-bit and UTF-16 there. readString and
 * readJoinedString build on both, and pass text read wholly in 8-bit form through decodeEightBit.
 */
#include "core/sheets/XlsStringReader.h"

#include <algorithm>

#include "platform/foundation/Unicode.h"

XlsStringReader::XlsStringReader(const XlsRecordReader& records, const XlsRecord& first, std::uint32_t offset)
    : records_(&records) {
    const std::uint64_t streamSize = records.size();
    XlsRecord r = first;
    // Bounded by the stream: every pass moves at least one header forward.
    while (true) {
        if (r.body() > streamSize) break;
        // A body running past the stream's end keeps only its part inside the stream; for example,
        // length 100 with 60 bytes left gives a 60-byte segment, and the check below then ends the
        // walk.
        const auto inStream = static_cast<std::uint32_t>(std::min<std::uint64_t>(r.length, streamSize - r.body()));
        segments_.push_back(Segment{r.body(), inStream});
        if (inStream < r.length) break;
        if (!records.headerAt(r.next(), r) || r.type != xlsrecord::kContinue) break;
    }
    // The offset is not checked: one past the first segment's length makes advance move straight
    // to the next segment, and bytesLeft counts the first segment as empty.
    at_.offset = offset;
}

std::uint64_t XlsStringReader::totalLength() const {
    std::uint64_t total = 0;
    for (const Segment& s : segments_) total += s.length;
    return total;
}

std::uint64_t XlsStringReader::bytesLeft() const {
    std::uint64_t left = 0;
    for (std::size_t i = at_.segment; i < segments_.size(); ++i)
        left += segments_[i].length - (i == at_.segment ? std::min(at_.offset, segments_[i].length) : 0u);
    return left;
}

bool XlsStringReader::readBytes(void* out, std::size_t n) { return advance(n, static_cast<unsigned char*>(out)); }

bool XlsStringReader::skipBytes(std::uint64_t n) { return advance(n, nullptr); }

bool XlsStringReader::advance(std::uint64_t n, unsigned char* dest) {
    while (n > 0) {
        if (at_.segment >= segments_.size()) return false;
        const Segment& s = segments_[at_.segment];
        if (at_.offset >= s.length) {
            ++at_.segment;
            at_.offset = 0;
            continue;
        }
        // At most the rest of the current segment, so one copy never runs across a record header.
        const auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, s.length - at_.offset));
        if (dest) {
            if (!records_->copy(s.body + at_.offset, dest, take)) return false;
            dest += take;
        }
        n -= take;
        at_.offset += take;
    }
    return true;
}

bool XlsStringReader::readCharacters(std::uint32_t count, bool highByte, std::u16string* out, bool& anyHighByte) {
    while (count > 0) {
        if (at_.segment >= segments_.size()) return false;
        const Segment& s = segments_[at_.segment];
        if (at_.offset >= s.length) {
            // The characters run on into the next record, which restates the form.
            ++at_.segment;
            at_.offset = 0;
            std::uint8_t flags = 0;
            // A boundary with no next segment, or an empty one, fails the read, because the flags
            // byte must come first there.
            if (at_.segment >= segments_.size() || segments_[at_.segment].length == 0 || !readBytes(&flags, 1))
                return false;
            highByte = (flags & biff8::kStringUtf16) != 0;
            continue;
        }
        const std::uint32_t unitBytes = highByte ? 2 : 1;
        // For example, 5 bytes left in UTF-16 form with 10 units wanted gives fit 2; the single
        // byte left over then gives fit 0 and the read fails.
        const std::uint32_t fit = std::min<std::uint32_t>(count, (s.length - at_.offset) / unitBytes);
        if (fit == 0) return false;  // half a UTF-16 unit before the record's end
        // Remembers whether any piece came as UTF-16, so that readString does not re-decode a
        // mixed string's 8-bit pieces.
        anyHighByte = anyHighByte || highByte;
        if (out) {
            const std::size_t was = out->size();
            out->resize(was + fit);
            char16_t* to = out->data() + was;
            // A view spans a limited number of bytes: long pieces come in parts.
            const std::uint32_t perView = static_cast<std::uint32_t>(CompoundFileStream::kMaxView) / unitBytes;
            for (std::uint32_t done = 0; done < fit;) {
                const std::uint32_t n = std::min(fit - done, perView);
                const unsigned char* from = records_->view(s.body + at_.offset + done * unitBytes, n * unitBytes);
                if (!from) return false;
                if (highByte) {
                    for (std::uint32_t i = 0; i < n; ++i)
                        to[done + i] = static_cast<char16_t>(from[2 * i] | (from[2 * i + 1] << 8));
                } else {
                    for (std::uint32_t i = 0; i < n; ++i) to[done + i] = from[i];
                }
                done += n;
            }
        }
        at_.offset += fit * unitBytes;
        count -= fit;
    }
    return true;
}

bool XlsStringReader::readString(bool richExtended, std::u16string* out, bool* eightBit) {
    unsigned char head[3];
    if (!readBytes(head, sizeof head)) return false;
    const std::uint32_t count = head[0] | (head[1] << 8);
    const std::uint8_t flags = head[2];
    std::uint64_t trailing = 0;
    if (richExtended && (flags & biff8::kStringRich)) {
        unsigned char runs[2];
        if (!readBytes(runs, sizeof runs)) return false;
        // Each formatting run takes four bytes after the characters; for example, 3 runs add 12
        // bytes to skip.
        trailing += 4u * static_cast<std::uint32_t>(runs[0] | (runs[1] << 8));
    }
    if (richExtended && (flags & biff8::kStringExtended)) {
        unsigned char ext[4];
        if (!readBytes(ext, sizeof ext)) return false;
        trailing += static_cast<std::uint32_t>(ext[0]) | (static_cast<std::uint32_t>(ext[1]) << 8) |
                    (static_cast<std::uint32_t>(ext[2]) << 16) | (static_cast<std::uint32_t>(ext[3]) << 24);
    }
    // This reports the form of the first piece only, since later records may switch it.
    if (eightBit) *eightBit = (flags & biff8::kStringUtf16) == 0;

    if (out) out->clear();
    bool anyHighByte = false;
    if (!readCharacters(count, (flags & biff8::kStringUtf16) != 0, out, anyHighByte)) return false;
    if (trailing > 0 && !skipBytes(trailing)) return false;
    // Decoding applies only when every piece was 8-bit; a mixed string keeps its 8-bit pieces as
    // units with a zero high byte.
    if (out && !anyHighByte) decodeEightBit(*out);
    return true;
}

bool XlsStringReader::readJoinedString(std::u16string& out, bool& eightBit) {
    unsigned char head[3];
    if (!readBytes(head, sizeof head)) return false;
    const std::uint32_t count = head[0] | (head[1] << 8);
    const bool highByte = (head[2] & biff8::kStringUtf16) != 0;
    // The count is at most 0xFFFF, so size is at most 131070 bytes and cannot overflow.
    const std::uint32_t size = count * (highByte ? 2u : 1u);
    if (size > bytesLeft()) return false;  // before anything is made of the count
    std::string bytes(size, '\0');
    // readBytes joins the records' data end to end, so no flags byte is consumed at a boundary and
    // a UTF-16 unit may straddle two records.
    if (!readBytes(bytes.data(), size)) return false;
    out.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
        out[i] = highByte ? static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                                  (static_cast<unsigned char>(bytes[2 * i + 1]) << 8))
                          : static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
    eightBit = !highByte;
    if (eightBit) decodeEightBit(out);
    return true;
}

void XlsStringReader::decodeEightBit(std::u16string& out) {
    // Plain ASCII stands as it is; other bytes are UTF-8 or Windows-1252.
    if (std::all_of(out.begin(), out.end(), [](char16_t c) { return c < 0x80; })) return;
    std::string bytes(out.begin(), out.end());  // every unit is below 0x100 here
    out = pf::utf8ToUtf16(pf::utf8OrWindows1252(bytes));
}
