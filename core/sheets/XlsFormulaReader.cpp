#include "core/sheets/XlsFormulaReader.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/sheets/XlsFormulaWriter.h"

namespace {

// Functions are named through the writer's table, so that a list read here
// converts back to the same tokens.
const XlsFunction* findFunction(std::uint16_t number) {
    for (const XlsFunction* f = kXlsFunctionTable; f->number != 65535; ++f)
        if (f->number == number) return f;
    return nullptr;
}

// Appends tokens to the caller's buffer, refusing anything that would not fit.
class TokenListWriter {
public:
    TokenListWriter(unsigned char* out, std::size_t capacity) : out_(out), capacity_(capacity), used_(2) {}

    bool add(std::uint8_t kind, std::string_view payload) {
        if (payload.size() > 0xFFFF || count_ == 0xFFFF) return false;
        if (used_ > capacity_ || capacity_ - used_ < 3 + payload.size()) return false;
        out_[used_] = kind;
        out_[used_ + 1] = static_cast<unsigned char>(payload.size() >> 8);
        out_[used_ + 2] = static_cast<unsigned char>(payload.size() & 0xFF);
        std::memcpy(out_ + used_ + 3, payload.data(), payload.size());
        used_ += 3 + payload.size();
        ++count_;
        return true;
    }

    bool finish() {
        if (capacity_ < 2) return false;
        out_[0] = static_cast<unsigned char>(count_ >> 8);
        out_[1] = static_cast<unsigned char>(count_ & 0xFF);
        return true;
    }

private:
    unsigned char* out_;
    std::size_t capacity_;
    std::size_t used_;  // out_[0, used_) is written; the first two bytes wait for the count
    std::size_t count_ = 0;
};

void appendBigEndian16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v & 0xFF));
}

}  // namespace

std::int32_t readXlsFormulaTokens(const unsigned char* tokens, std::size_t length, unsigned char* out,
                                  std::size_t outLength) {
    static const char* const kOperators[] = {"+", "-", "*", "/", "^", "&", "<", "<=", "=", ">=", ">", "<>"};
    TokenListWriter list(out, outLength);
    std::size_t at = 0;
    auto have = [&](std::size_t n) { return n <= length - at; };
    auto u16At = [&](std::size_t p) { return static_cast<std::uint16_t>(tokens[p] | (tokens[p + 1] << 8)); };

    while (at < length) {
        const std::uint8_t token = tokens[at++];
        bool added = true;
        if (token >= 0x03 && token <= 0x0E) {
            added = list.add(6, kOperators[token - 0x03]);
        } else if (token == 0x12 || token == 0x13) {
            added = list.add(7, token == 0x12 ? "+" : "-");
        } else if (token == 0x14) {
            added = list.add(8, "%");
        } else if (token == 0x15) {
            added = list.add(11, "()");
        } else if (token == 0x17) {
            if (!have(2)) return kXlsFormulaTruncated;
            const std::size_t count = tokens[at];
            const bool wide = (tokens[at + 1] & 0x01) != 0;
            at += 2;
            const std::size_t bytes = wide ? 2 * count : count;
            if (!have(bytes)) return kXlsFormulaTruncated;
            std::string payload(reinterpret_cast<const char*>(tokens + at), bytes);
            if (!wide) payload.push_back('\0');
            at += bytes;
            added = list.add(wide ? 1 : 0, payload);
        } else if (token == 0x19) {
            if (!have(3)) return kXlsFormulaTruncated;
            const std::uint8_t kind = tokens[at];
            const std::uint16_t data = u16At(at + 1);
            at += 3;
            if (kind & 0x04) {  // CHOOSE's jump table
                if (!have(2u * (data + 1u))) return kXlsFormulaTruncated;
                at += 2u * (data + 1u);
            }
            if (kind & 0x10) added = list.add(9, std::string("\x01") + "SUM");
        } else if (token == 0x1D) {
            if (!have(1)) return kXlsFormulaTruncated;
            added = list.add(4, tokens[at] == 1 ? "TRUE" : "FALSE");
            at += 1;
        } else if (token == 0x1E) {
            if (!have(2)) return kXlsFormulaTruncated;
            added = list.add(2, std::to_string(u16At(at)));
            at += 2;
        } else if (token == 0x1F) {
            if (!have(8)) return kXlsFormulaTruncated;
            std::uint64_t bits = 0;
            for (int i = 7; i >= 0; --i) bits = (bits << 8) | tokens[at + i];
            double value;
            std::memcpy(&value, &bits, sizeof value);
            char text[400];
            std::snprintf(text, sizeof text, "%f", value);
            added = list.add(3, text);
            at += 8;
        } else if (token == 0x21 || token == 0x41 || token == 0x61 || token == 0x22 || token == 0x42 ||
                   token == 0x62) {
            const bool variable = (token & 0x0F) == 0x02;
            if (!have(variable ? 3 : 2)) return kXlsFormulaTruncated;
            std::uint8_t arguments = 0;
            if (variable) arguments = tokens[at++] & 0x7F;
            const XlsFunction* f = findFunction(u16At(at) & 0x7FFF);
            at += 2;
            if (!f) return kXlsFormulaUnknownFunction;
            if (!variable) arguments = f->argumentCount;
            added = list.add(9, std::string(1, static_cast<char>(arguments)) + f->name);
        } else if (token == 0x24 || token == 0x44 || token == 0x64) {
            if (!have(4)) return kXlsFormulaTruncated;
            const std::uint16_t row = u16At(at);
            const std::uint16_t column = u16At(at + 2);
            at += 4;
            std::string payload;
            appendBigEndian16(payload, row);
            appendBigEndian16(payload, column & 0x3FFF);
            added = list.add((column & 0xC000) == 0xC000 ? 5 : 12, payload);
        } else if (token == 0x25 || token == 0x45 || token == 0x65) {
            if (!have(8)) return kXlsFormulaTruncated;
            const std::uint16_t firstColumn = u16At(at + 4);
            const std::uint16_t lastColumn = u16At(at + 6);
            std::string payload;
            appendBigEndian16(payload, u16At(at));
            appendBigEndian16(payload, u16At(at + 2));
            appendBigEndian16(payload, firstColumn & 0x3FFF);
            appendBigEndian16(payload, lastColumn & 0x3FFF);
            payload.push_back((firstColumn & 0xC000) == 0 ? 1 : 0);
            payload.push_back((lastColumn & 0xC000) == 0 ? 1 : 0);
            at += 8;
            added = list.add(10, payload);
        } else {
            return kXlsFormulaUnknownToken;
        }
        if (!added) return kXlsFormulaBufferTooSmall;
    }
    return list.finish() ? 0 : kXlsFormulaBufferTooSmall;
}
