/*
 * Turns the writer's token list into BIFF8 formula tokens. xlsConvertFormula walks the list header
 * by header and hands each token's payload to convertToken, which appends the BIFF8 form to one
 * BiffRecordWriter. Function names become BIFF8 numbers through kXlsFunctionTable, searched by
 * xlsFunctionNumber up to its 65535 end row. Nothing reaches `out` unless every token converts and
 * the bytes fit in `room`.
 */
#include "core/sheets/XlsFormulaWriter.h"

#include <charconv>

#include "core/sheets/BiffRecordWriter.h"
#include "core/sheets/XlsFormat.h"

const XlsFunction kXlsFunctionTable[] = {
    {0, "COUNT", 0},      {1, "IF", 3},        {4, "SUM", 0},       {5, "AVERAGE", 0},
    {6, "MIN", 0},        {7, "MAX", 0},       {13, "DOLLAR", 0},   {33, "VALUE", 0},
    {34, "TRUE", 0},      {35, "FALSE", 0},    {36, "AND", 0},      {37, "OR", 0},
    {38, "NOT", 1},       {65, "DATE", 0},     {66, "TIME", 0},     {67, "DAY", 0},
    {68, "MONTH", 0},     {69, "YEAR", 0},     {70, "WEEKDAY", 0},  {71, "HOUR", 0},
    {72, "MINUTE", 0},    {73, "SECOND", 0},   {74, "NOW", 0},      {221, "TODAY", 0},
    {15, "SIN", 1},       {16, "COS", 1},      {17, "TAN", 1},      {18, "ATAN", 1},
    {19, "PI", 0},        {20, "SQRT", 1},     {21, "EXP", 1},      {97, "ATAN2", 2},
    {98, "ASIN", 1},      {99, "ACOS", 1},     {39, "MOD", 2},      {343, "DEGREES", 1},
    {184, "FACT", 1},     {342, "RADIANS", 1}, {26, "SIGN", 1},     {22, "LN", 1},
    {23, "LOG10", 1},     {24, "ABS", 1},      {25, "INT", 1},      {26, "SIGN", 1},
    {27, "ROUND", 2},     {337, "POWER", 2},   {197, "TRUNC", 0},   {247, "DB", 0},
    {144, "DDB", 0},      {57, "FV", 0},       {167, "IPMT", 0},    {62, "IRR", 0},
    {350, "ISPMT", 0},    {61, "MIRR", 0},     {58, "NPER", 0},     {11, "NPV", 0},
    {59, "PMT", 0},       {168, "PPMT", 0},    {56, "PV", 0},       {60, "RATE", 0},
    {109, "LOG", 0},      {142, "SLN", 0},     {143, "SYD", 0},     {222, "VDB", 0},
    {112, "LOWER", 1},    {113, "UPPER", 1},   {115, "LEFT", 0},    {116, "RIGHT", 0},
    {118, "TRIM", 0},     {336, "CONCATENATE", 0}, {31, "MID", 0},  {32, "LEN", 0},
    {127, "ISTEXT", 1},   {128, "ISNUMBER", 1}, {129, "ISBLANK", 1},
    {65535, "", 0},
};

int xlsFunctionNumber(std::string_view name) {
    // A linear scan that stops at the 65535 row, so the first row with a matching name decides the
    // number.
    for (const XlsFunction* f = kXlsFunctionTable; f->number != 65535; ++f)
        if (name == f->name) return f->number;
    return -1;
}

namespace {

constexpr int kMaxColumn = 255;

// Reads bytes `at` and `at + 1` with no bounds check, so callers must check the length first.
uint16_t be16(std::string_view s, std::size_t at) {
    return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) | static_cast<uint8_t>(s[at + 1]));
}

// Payloads given as text may carry a terminating NUL.
std::string_view asText(std::string_view payload) {
    while (!payload.empty() && payload.back() == '\0') payload.remove_suffix(1);
    return payload;
}

// Matches the whole operator text, so "<=" never matches "<". Answers the BIFF8 token byte, or -1
// for any other text.
int binaryOperator(std::string_view op) {
    static constexpr struct { const char* text; uint8_t token; } kOps[] = {
        {"+", xlsptg::kAdd},       {"-", xlsptg::kSubtract},      {"*", xlsptg::kMultiply},
        {"/", xlsptg::kDivide},    {"^", xlsptg::kPower},         {"&", xlsptg::kConcat},
        {"<", xlsptg::kLess},      {"<=", xlsptg::kLessEqual},    {"=", xlsptg::kEqual},
        {">=", xlsptg::kGreaterEqual}, {">", xlsptg::kGreater},   {"<>", xlsptg::kNotEqual},
    };
    for (const auto& o : kOps)
        if (op == o.text) return o.token;
    return -1;
}

// Appends the BIFF8 form of one token; false when the token is not valid.
bool convertToken(uint8_t kind, std::string_view payload, BiffRecordWriter& w) {
    switch (kind) {
    case 0: {  // 8-bit string and its terminating byte
        // The last byte is the terminator and is dropped whatever its value, so "AB\0" (3 bytes)
        // gives a length byte of 2, flag 0 and "AB". An empty payload has no terminator and is
        // refused.
        if (payload.empty() || payload.size() - 1 > 255) return false;
        w.u8(xlsptg::kString);
        w.u8(static_cast<uint8_t>(payload.size() - 1));
        w.u8(0);
        w.raw(payload.substr(0, payload.size() - 1));
        return true;
    }
    case 1: {  // UTF-16LE string
        // The payload is taken as UTF-16LE code units: the size must be even and at most 255
        // units. Flag 1 marks the characters as 16-bit.
        if (payload.size() % 2 != 0 || payload.size() / 2 > 255) return false;
        w.u8(xlsptg::kString);
        w.u8(static_cast<uint8_t>(payload.size() / 2));
        w.u8(1);
        w.raw(payload);
        return true;
    }
    case 2: {  // integer
        const std::string_view text = asText(payload);
        long long v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        // The whole text must parse. A leading '+' or a trailing space fails.
        if (ec != std::errc() || end != text.data() + text.size()) return false;
        // The short integer token is unsigned; anything else goes as a number.
        if (text.size() < 6 && v >= 0 && v <= 65535) {
            w.u8(xlsptg::kInteger);
            w.u16(static_cast<uint16_t>(v));
        } else {
            w.u8(xlsptg::kNumber);
            w.f64(static_cast<double>(v));
        }
        return true;
    }
    case 3: {  // decimal
        const std::string_view text = asText(payload);
        double v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || end != text.data() + text.size()) return false;
        w.u8(xlsptg::kNumber);
        w.f64(v);
        return true;
    }
    case 4:  // boolean
        w.u8(xlsptg::kBoolean);
        // Any text other than exactly "TRUE" writes 0.
        w.u8(asText(payload) == "TRUE" ? 1 : 0);
        return true;
    case 5:
    case 12: {  // one cell, relative or absolute
        if (payload.size() != 4) return false;
        const uint16_t row = be16(payload, 0);
        const uint16_t col = be16(payload, 2);
        // BIFF8 columns run from 0 to 255. Only kind 5 ORs in the relative bit; kind 12 writes the
        // column bare.
        if (col > kMaxColumn) return false;
        w.u8(xlsptg::inClass(xlsptg::kReference, xlsptg::kValueClass));
        w.u16(row);
        w.u16(static_cast<uint16_t>(col | (kind == 5 ? xlsptg::kRelative : 0)));
        return true;
    }
    case 6: {
        const int token = binaryOperator(asText(payload));
        if (token < 0) return false;
        w.u8(static_cast<uint8_t>(token));
        return true;
    }
    case 7: {
        const std::string_view op = asText(payload);
        if (op != "+" && op != "-") return false;
        w.u8(op == "+" ? xlsptg::kUnaryPlus : xlsptg::kUnaryMinus);
        return true;
    }
    case 8:
        w.u8(xlsptg::kPercent);
        return true;
    case 9: {  // function with a variable argument count
        if (payload.empty()) return false;
        // The first byte is the argument count and the rest is the name, with trailing NULs
        // stripped before the lookup.
        const int number = xlsFunctionNumber(asText(payload.substr(1)));
        if (number < 0) return false;  // an unknown number would make the formula unreadable
        w.u8(xlsptg::kFunctionVariable);
        w.u8(static_cast<uint8_t>(payload[0]));
        w.u16(static_cast<uint16_t>(number));
        return true;
    }
    case 10: {  // area
        // The payload holds the first row at 0, the last row at 2, the first column at 4, the last
        // column at 6, then flags at 8 and 9. A flag of 0 means relative.
        if (payload.size() != 10) return false;
        const uint16_t firstCol = be16(payload, 4);
        const uint16_t lastCol = be16(payload, 6);
        if (firstCol > kMaxColumn || lastCol > kMaxColumn) return false;
        w.u8(xlsptg::kArea);
        w.u16(be16(payload, 0));
        w.u16(be16(payload, 2));
        w.u16(static_cast<uint16_t>(firstCol | (payload[8] == 0 ? xlsptg::kRelative : 0)));
        w.u16(static_cast<uint16_t>(lastCol | (payload[9] == 0 ? xlsptg::kRelative : 0)));
        return true;
    }
    case 11:
        // Any other payload is accepted and adds no bytes.
        if (asText(payload) == "()") w.u8(xlsptg::kParentheses);
        return true;
    default:
        return false;
    }
}

}  // namespace

int xlsConvertFormula(std::string_view tokenList, std::string& out, std::size_t room) {
    // Every step below keeps pos at or below tokenList.size(), so the unsigned subtractions cannot
    // wrap.
    if (tokenList.size() < 2) return kXlsWriteFormulaBadToken;
    const uint16_t count = be16(tokenList, 0);
    std::size_t pos = 2;
    BiffRecordWriter w;
    // Only `count` tokens are read; any bytes after them are ignored.
    for (uint16_t i = 0; i < count; ++i) {
        if (tokenList.size() - pos < 3) return kXlsWriteFormulaBadToken;
        const auto kind = static_cast<uint8_t>(tokenList[pos]);
        const uint16_t length = be16(tokenList, pos + 1);
        pos += 3;
        if (tokenList.size() - pos < length) return kXlsWriteFormulaBadToken;
        if (!convertToken(kind, tokenList.substr(pos, length), w)) return kXlsWriteFormulaBadToken;
        pos += length;
        // Checked after each token, so conversion stops at the first token that overflows `room`.
        if (w.size() > room) return kXlsWriteFormulaTooLong;
    }
    // `out` is appended to only after every token converts, so a failure leaves it unchanged.
    out.append(w.bytes());
    return kXlsWriteFormulaOk;
}
