/*
 * Converts a BIFF8 formula's token bytes into a list in the caller's buffer: a two-byte big-endian
 * entry count, then for each entry a kind byte, a big-endian 16-bit payload length and the
 * payload. readXlsFormulaTokens walks the tokens once, and each branch consumes its token's
 * operand bytes. A token cut short, an unknown function number or an unknown token stops the walk
 * with its own code. An entry that does not fit answers kXlsFormulaBufferTooSmall.
 */
#include "core/sheets/XlsFormulaReader.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/sheets/XlsFormat.h"
#include "core/sheets/XlsFormulaWriter.h"

namespace {

// Functions are named through the writer's table, so that a list read here
// converts back to the same tokens.
const XlsFunction* findFunction(std::uint16_t number) {
    // The table ends at the entry numbered 65535; the first entry with a matching number wins.
    for (const XlsFunction* f = kXlsFunctionTable; f->number != 65535; ++f)
        if (f->number == number) return f;
    return nullptr;
}

// Appends tokens to the caller's buffer, refusing anything that would not fit.
class TokenListWriter {
public:
    // used_ starts at 2 so that the count, known only at the end, can be written in front by
    // finish().
    TokenListWriter(unsigned char* out, std::size_t capacity) : out_(out), capacity_(capacity), used_(2) {}

    bool add(std::uint8_t kind, std::string_view payload) {
        // Both the payload length and the count are written as 16-bit fields, so larger values are
        // refused rather than wrapped.
        if (payload.size() > 0xFFFF || count_ == 0xFFFF) return false;
        // Written as a subtraction so it cannot overflow. Example: capacity 10, used 2, payload 5
        // needs 8 bytes, and 10 - 2 = 8 fits. When the capacity is below 2, used_ > capacity_
        // refuses every entry.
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
    // `at` never exceeds `length` here, so the subtraction cannot wrap.
    auto have = [&](std::size_t n) { return n <= length - at; };
    auto u16At = [&](std::size_t p) { return static_cast<std::uint16_t>(tokens[p] | (tokens[p + 1] << 8)); };

    while (at < length) {
        const std::uint8_t token = tokens[at++];
        bool added = true;
        // Clearing the class bits lets value- and array-class forms match the reference-class
        // constants; e.g. 0x42 gives (0x42 & 0x9F) | 0x20 = 0x22, kFunctionVariable.
        const std::uint8_t base = token >= 0x20 ? xlsptg::withoutClass(token) : token;
        if (token >= xlsptg::kAdd && token <= xlsptg::kNotEqual) {
            // Indexed by token - kAdd; e.g. 0x0A gives index 7, "<=".
            added = list.add(6, kOperators[token - xlsptg::kAdd]);
        } else if (token == xlsptg::kUnaryPlus || token == xlsptg::kUnaryMinus) {
            added = list.add(7, token == xlsptg::kUnaryPlus ? "+" : "-");
        } else if (token == xlsptg::kPercent) {
            added = list.add(8, "%");
        } else if (token == xlsptg::kParentheses) {
            added = list.add(11, "()");
        } else if (token == xlsptg::kString) {
            // A string token carries a character count byte and a flags byte; UTF-16 characters
            // take two bytes each.
            if (!have(2)) return kXlsFormulaTruncated;
            const std::size_t count = tokens[at];
            const bool wide = (tokens[at + 1] & biff8::kStringUtf16) != 0;
            at += 2;
            const std::size_t bytes = wide ? 2 * count : count;
            if (!have(bytes)) return kXlsFormulaTruncated;
            std::string payload(reinterpret_cast<const char*>(tokens + at), bytes);
            // Only 8-bit text gets a NUL terminator; UTF-16 text is passed with its bytes as read.
            if (!wide) payload.push_back('\0');
            at += bytes;
            added = list.add(wide ? 1 : 0, payload);
        } else if (token == xlsptg::kAttribute) {
            if (!have(3)) return kXlsFormulaTruncated;
            const std::uint8_t kind = tokens[at];
            const std::uint16_t data = u16At(at + 1);
            at += 3;
            // A choose attribute is followed by data + 1 16-bit jump offsets, which are skipped;
            // e.g. data 2 skips 6 bytes.
            if (kind & xlsptg::kAttributeChoose) {
                if (!have(2u * (data + 1u))) return kXlsFormulaTruncated;
                at += 2u * (data + 1u);
            }
            // A sum attribute becomes a function entry of one argument, shaped like those built
            // below; other attributes add no entry.
            if (kind & xlsptg::kAttributeSum) added = list.add(9, std::string("\x01") + "SUM");
        } else if (token == xlsptg::kBoolean) {
            if (!have(1)) return kXlsFormulaTruncated;
            // Only the byte 1 reads as TRUE; any other value reads as FALSE.
            added = list.add(4, tokens[at] == 1 ? "TRUE" : "FALSE");
            at += 1;
        } else if (token == xlsptg::kInteger) {
            if (!have(2)) return kXlsFormulaTruncated;
            added = list.add(2, std::to_string(u16At(at)));
            at += 2;
        } else if (token == xlsptg::kNumber) {
            if (!have(8)) return kXlsFormulaTruncated;
            std::uint64_t bits = 0;
            // The eight little-endian bytes are assembled and reinterpreted as an IEEE double.
            for (int i = 7; i >= 0; --i) bits = (bits << 8) | tokens[at + i];
            double value;
            std::memcpy(&value, &bits, sizeof value);
            char text[400];
            // "%f" writes every integer digit, so the buffer is large enough for the largest
            // finite double with its six decimals.
            std::snprintf(text, sizeof text, "%f", value);
            added = list.add(3, text);
            at += 8;
        } else if (base == xlsptg::kFunction || base == xlsptg::kFunctionVariable) {
            const bool variable = base == xlsptg::kFunctionVariable;
            if (!have(variable ? 3 : 2)) return kXlsFormulaTruncated;
            std::uint8_t arguments = 0;
            // The variable form has its argument count in the low seven bits of the byte that
            // precedes the function number; the fixed form takes its count from the table.
            if (variable) arguments = tokens[at++] & xlsptg::kVariableArgumentMask;
            const XlsFunction* f = findFunction(u16At(at) & xlsptg::kFunctionMask);
            at += 2;
            if (!f) return kXlsFormulaUnknownFunction;
            if (!variable) arguments = f->argumentCount;
            // The payload is the argument count byte followed by the function's name.
            added = list.add(9, std::string(1, static_cast<char>(arguments)) + f->name);
        } else if (base == xlsptg::kReference) {
            if (!have(4)) return kXlsFormulaTruncated;
            const std::uint16_t row = u16At(at);
            const std::uint16_t column = u16At(at + 2);
            at += 4;
            std::string payload;
            appendBigEndian16(payload, row);
            appendBigEndian16(payload, column & xlsptg::kColumnMask);
            // Kind 5 is used only when both relative bits are set; any absolute part gives kind
            // 12.
            added = list.add((column & xlsptg::kRelative) == xlsptg::kRelative ? 5 : 12, payload);
        } else if (base == xlsptg::kArea) {
            if (!have(8)) return kXlsFormulaTruncated;
            const std::uint16_t firstColumn = u16At(at + 4);
            const std::uint16_t lastColumn = u16At(at + 6);
            std::string payload;
            appendBigEndian16(payload, u16At(at));
            appendBigEndian16(payload, u16At(at + 2));
            appendBigEndian16(payload, firstColumn & xlsptg::kColumnMask);
            appendBigEndian16(payload, lastColumn & xlsptg::kColumnMask);
            // Each flag is 1 when both relative bits of that column field are clear.
            payload.push_back((firstColumn & xlsptg::kRelative) == 0 ? 1 : 0);
            payload.push_back((lastColumn & xlsptg::kRelative) == 0 ? 1 : 0);
            at += 8;
            added = list.add(10, payload);
        } else {
            return kXlsFormulaUnknownToken;
        }
        if (!added) return kXlsFormulaBufferTooSmall;
    }
    // The count is written last, once every entry is in place.
    return list.finish() ? 0 : kXlsFormulaBufferTooSmall;
}
