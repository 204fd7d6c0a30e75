#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tabulink::fuzz {

// A cell that a target writes into a workbook and expects to read back.
struct SheetCell {
    enum class Kind { Units, Utf8, Whole, Decimal, Boolean };
    Kind kind = Kind::Units;
    std::u16string units;  // Units: the text's UTF-16 units, as they came
    std::string text;      // Utf8: the bytes; Whole, Decimal: the number's text; Boolean: "TRUE" or "FALSE"
};

// The cells an input describes: the first byte gives 1 to 8 columns; then
// each cell is a kind byte, a length byte and up to that many bytes of its
// value: 0 UTF-16 units, 1 UTF-8 text (the bytes as they are), 2 a whole
// number (a 32-bit integer), 3 a decimal (a 32-bit integer with one to six
// places, the places from its fifth byte), 4 a boolean. At most 400 cells;
// they fill the rows in order.
inline std::vector<SheetCell> sheetCellsOf(const std::uint8_t* data, std::size_t size, int& columns) {
    std::vector<SheetCell> cells;
    columns = size > 0 ? 1 + data[0] % 8 : 1;
    for (std::size_t at = 1; at + 2 <= size && cells.size() < 400;) {
        const int kind = data[at] % 5;
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const std::string bytes(reinterpret_cast<const char*>(data + at + 2), length);
        at += 2 + length;
        std::int32_t number = 0;
        std::memcpy(&number, (bytes + std::string(4, '\0')).data(), 4);
        SheetCell c;
        c.kind = static_cast<SheetCell::Kind>(kind);
        switch (c.kind) {
            case SheetCell::Kind::Units:
                for (std::size_t k = 0; k + 1 < length; k += 2)
                    c.units += static_cast<char16_t>(static_cast<unsigned char>(bytes[k]) |
                                                     (static_cast<unsigned char>(bytes[k + 1]) << 8));
                break;
            case SheetCell::Kind::Utf8: c.text = bytes; break;
            case SheetCell::Kind::Whole: c.text = std::to_string(number); break;
            case SheetCell::Kind::Decimal: {
                const int places = 1 + (length > 4 ? static_cast<unsigned char>(bytes[4]) % 6 : 0);
                std::string digits = std::to_string(number < 0 ? -static_cast<std::int64_t>(number) : number);
                if (digits.size() <= static_cast<std::size_t>(places))
                    digits.insert(0, static_cast<std::size_t>(places) + 1 - digits.size(), '0');
                c.text = (number < 0 ? "-" : "") + digits.substr(0, digits.size() - static_cast<std::size_t>(places)) +
                         "." + digits.substr(digits.size() - static_cast<std::size_t>(places));
                break;
            }
            case SheetCell::Kind::Boolean: c.text = length > 0 && bytes[0] % 2 ? "TRUE" : "FALSE"; break;
        }
        cells.push_back(std::move(c));
    }
    return cells;
}

// Valid UTF-8 as UTF-16 units.
inline std::u16string utf16Of(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = more == 0 ? c : c & (0x3F >> more);
        for (int k = 1; k <= more && i + static_cast<std::size_t>(k) < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        i += static_cast<std::size_t>(more) + 1;
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

}  // namespace tabulink::fuzz
