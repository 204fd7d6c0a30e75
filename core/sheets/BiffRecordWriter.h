#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/sheets/XlsFormat.h"

// Little-endian byte assembly for BIFF8 records and compound-file sectors.
// Bytes are kept in a std::string so they can be handed to a file as they are.
class BiffRecordWriter {
public:
    // The most data bytes one BIFF8 record may carry; longer content goes on
    // in CONTINUE records.
    static constexpr std::size_t kMaxRecordData = biff8::kMaxRecordData;

    void u8(uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(static_cast<uint32_t>(bits));
        u32(static_cast<uint32_t>(bits >> 32));
    }
    void raw(std::string_view b) { bytes_.append(b); }
    void zeros(std::size_t n) { bytes_.append(n, '\0'); }

    // Characters as 8-bit (the low byte of each unit) or as UTF-16LE units.
    void chars(std::u16string_view units, bool eightBit) {
        for (char16_t c : units) {
            if (eightBit)
                u8(static_cast<uint8_t>(c));
            else
                u16(static_cast<uint16_t>(c));
        }
    }

    // How many of `text`'s first units go into `room` units of space without
    // parting a surrogate pair: readers decode each record's piece alone.
    static std::size_t unitsThatFit(std::u16string_view text, std::size_t room) {
        if (text.size() <= room) return text.size();
        if (room > 0 && text[room - 1] >= 0xD800 && text[room - 1] <= 0xDBFF) return room - 1;
        return room;
    }

    // Opens a record of `type`; its length is filled in by end().
    void begin(uint16_t type) {
        assert(open_ == kNone);
        u16(type);
        open_ = bytes_.size();
        u16(0);
    }
    void end() {
        assert(open_ != kNone);
        const std::size_t length = bytes_.size() - open_ - 2;
        assert(length <= kMaxRecordData);
        put16(bytes_, open_, static_cast<uint16_t>(length));
        open_ = kNone;
    }

    std::size_t size() const { return bytes_.size(); }
    const std::string& bytes() const { return bytes_; }
    std::string take() {
        assert(open_ == kNone);
        std::string out;
        out.swap(bytes_);
        return out;
    }
    void clear() {
        bytes_.clear();
        open_ = kNone;
    }

    // Overwrites bytes already assembled in `buf`.
    static void put16(std::string& buf, std::size_t at, uint16_t v) {
        buf[at] = static_cast<char>(v);
        buf[at + 1] = static_cast<char>(v >> 8);
    }
    static void put32(std::string& buf, std::size_t at, uint32_t v) {
        put16(buf, at, static_cast<uint16_t>(v));
        put16(buf, at + 2, static_cast<uint16_t>(v >> 16));
    }
    static std::string le32(uint32_t v) {
        std::string s(4, '\0');
        put32(s, 0, v);
        return s;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::string bytes_;
    std::size_t open_ = kNone;  // offset of the open record's length field
};
