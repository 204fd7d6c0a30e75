/*
 * Maps the platform's encoding numbers to IANA names and aliases through one table, and converts
 * text between those encodings and UTF-8. UTF-8, and ISO-8859-1 when decoding, are handled
 * directly. Every other encoding goes through an ICU converter opened per call by the table's ICU
 * name and set to stop at the first unconvertible input. Failures therefore come back as nullopt
 * instead of replacement characters.
 */
#include "platform/net/StringEncoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <vector>

#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"

namespace pf::net {
namespace {

struct EncodingInfo {
    StringEncoding encoding;
    const char* iana;     // the name handed out
    const char* icuName;  // the converter that does the work
    std::vector<const char*> aliases;
};

// Lookups scan this table in order, checking each entry's IANA name before its aliases; it is
// built once on first use.
const std::vector<EncodingInfo>& table() {
    static const std::vector<EncodingInfo> t = {
        {kUTF8StringEncoding, "utf-8", "UTF-8", {"utf8", "unicode-1-1-utf-8"}},
        {kISOLatin1StringEncoding, "iso-8859-1", "ISO-8859-1",
         {"latin1", "iso8859-1", "iso_8859-1", "l1", "iso-ir-100", "cp819", "ibm819", "iso_8859-1:1987"}},
        {kASCIIStringEncoding, "us-ascii", "US-ASCII", {"ascii", "ansi_x3.4-1968", "iso646-us", "us"}},
        {kWindowsCP1252StringEncoding, "windows-1252", "windows-1252", {"cp1252", "x-cp1252"}},
        {kWindowsCP1251StringEncoding, "windows-1251", "windows-1251", {"cp1251", "x-cp1251"}},
        {kWindowsCP1250StringEncoding, "windows-1250", "windows-1250", {"cp1250", "x-cp1250"}},
        {kWindowsCP1253StringEncoding, "windows-1253", "windows-1253", {"cp1253"}},
        {kWindowsCP1254StringEncoding, "windows-1254", "windows-1254", {"cp1254"}},
        {kISOLatin2StringEncoding, "iso-8859-2", "ISO-8859-2", {"latin2", "iso8859-2", "iso_8859-2", "l2"}},
        {kMacOSRomanStringEncoding, "macintosh", "macintosh", {"mac", "x-mac-roman", "macroman"}},
        {kShiftJISStringEncoding, "shift_jis", "Shift_JIS", {"sjis", "shift-jis", "ms_kanji", "x-sjis", "cp932"}},
        {kJapaneseEUCStringEncoding, "euc-jp", "EUC-JP", {"eucjp", "x-euc-jp"}},
        {kISO2022JPStringEncoding, "iso-2022-jp", "ISO-2022-JP", {"csiso2022jp"}},
        {kUTF16StringEncoding, "utf-16", "UTF-16", {"ucs-2", "unicode"}},
        {kUTF16BigEndianStringEncoding, "utf-16be", "UTF-16BE", {}},
        {kUTF16LittleEndianStringEncoding, "utf-16le", "UTF-16LE", {}},
        {kUTF32StringEncoding, "utf-32", "UTF-32", {}},
        {kUTF32BigEndianStringEncoding, "utf-32be", "UTF-32BE", {}},
        {kUTF32LittleEndianStringEncoding, "utf-32le", "UTF-32LE", {}},
    };
    return t;
}

const EncodingInfo* find(StringEncoding encoding) {
    for (const auto& e : table())
        if (e.encoding == encoding) return &e;
    return nullptr;
}

struct CloseConverter {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

// A converter that stops at the first byte or character it cannot convert.
Converter strictConverter(const char* name) {
    // A failed ucnv_open gives nullptr; the two STOP callbacks turn bad input bytes and unmappable
    // characters into a conversion error.
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &status));
    if (U_FAILURE(status)) return nullptr;
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return nullptr;
    return c;
}

}  // namespace

std::optional<StringEncoding> encodingFromIANAName(std::string_view name) {
    // Trimming happens once, before the quotes come off. Matching quote pairs are stripped
    // repeatedly, but blanks inside them stay and the name then matches nothing.
    std::string n = trim(name);
    while (n.size() >= 2 && (n.front() == '"' || n.front() == '\'') && n.back() == n.front()) n = n.substr(1, n.size() - 2);
    n = lowercase(n);
    for (const auto& e : table()) {
        if (n == e.iana) return e.encoding;
        for (const char* alias : e.aliases)
            if (n == alias) return e.encoding;
    }
    return std::nullopt;
}

std::string ianaNameOfEncoding(StringEncoding encoding) {
    const EncodingInfo* e = find(encoding);
    return e ? e->iana : "";
}

std::optional<std::string> decodeText(std::string_view bytes, StringEncoding encoding) {
    if (encoding == kUTF8StringEncoding) {
        if (!isValidUtf8(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    if (encoding == kISOLatin1StringEncoding) {
        // Every byte is a character: U+0000..U+00FF.
        std::string out;
        // Each byte becomes its own code point: 0xE9 becomes U+00E9, written as the two bytes C3
        // A9.
        out.reserve(bytes.size());
        for (unsigned char b : bytes) appendUtf8(out, b);
        return out;
    }
    const EncodingInfo* e = find(encoding);
    if (!e) return std::nullopt;
    Converter c = strictConverter(e->icuName);
    if (!c) return std::nullopt;
    // Room for two UTF-16 units per input byte plus four. A result that would not fit is a
    // buffer-overflow failure, so it yields nullopt rather than being cut short.
    std::u16string units(bytes.size() * 2 + 4, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(c.get(), reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()),
                              bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    units.resize(static_cast<std::size_t>(n));
    // An unpaired surrogate from UTF-16 input is not text either.
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        // A high surrogate must be followed by a low one, and the pair is skipped together. A low
        // surrogate alone, as in DC00 followed by 0041, rejects the whole text.
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
    }
    return utf16ToUtf8(units);
}

std::optional<std::string> encodeText(std::string_view text, StringEncoding encoding) {
    // Input is checked first, so invalid UTF-8 gives nullopt even when the target is UTF-8.
    // ISO-8859-1 has no shortcut here: "€" into it stops the converter and yields nullopt.
    if (!isValidUtf8(text)) return std::nullopt;
    if (encoding == kUTF8StringEncoding) return std::string(text);
    const EncodingInfo* e = find(encoding);
    if (!e) return std::nullopt;
    Converter c = strictConverter(e->icuName);
    if (!c) return std::nullopt;
    std::u16string units = utf8ToUtf16(text);
    // Up to four output bytes per UTF-16 unit plus 16; as when decoding, a result too large for
    // this buffer is a failure.
    std::string out(units.size() * 4 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(c.get(), out.data(), static_cast<int32_t>(out.size()),
                                reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace pf::net
