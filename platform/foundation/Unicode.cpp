/*
 * Converts text between UTF-8, UTF-16 and Windows-1252, and normalizes UTF-16 through ICU. One
 * decoder, decodeUtf8, reads each UTF-8 sequence and flags ill-formed ones; validation, conversion
 * to UTF-16 and length counting all go through it, while appendUtf8 writes code points back out.
 * The converters never reject input: each ill-formed UTF-8 byte or lone surrogate becomes one
 * replacement character.
 */
#include "platform/foundation/Unicode.h"

#include <unicode/unorm2.h>

#include <algorithm>
#include <cstdint>

namespace pf {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80-0x9F; the rest of the range equals Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Decodes one UTF-8 sequence at `i`; advances `i` past it (by one byte for an
// ill-formed one) and returns the code point or kReplacement.
char32_t decodeUtf8(std::string_view s, std::size_t& i, bool& ok) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    ok = true;
    if (b0 < 0x80) { ++i; return b0; }
    int len;
    char32_t cp;
    // min is the smallest code point a sequence of this length may carry; anything below it is an
    // overlong form.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else { ok = false; ++i; return kReplacement; }
    // A sequence cut off by the end of the text is ill-formed; only its lead byte is skipped, so
    // the bytes after it are decoded afresh.
    if (i + len > s.size()) { ok = false; ++i; return kReplacement; }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // The byte that broke the sequence is not consumed, so it starts the next decode.
        if ((b & 0xC0) != 0x80) { ok = false; ++i; return kReplacement; }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values past 0x10FFFF and UTF-16
    // surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ok = false; ++i; return kReplacement; }
    i += len;
    return cp;
}

}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
    // Such values are written as the replacement character, so the output is always valid UTF-8.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9: 0xE9 >> 6 is 3, giving C3, and 0xE9 & 0x3F is 0x29, giving A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Failure is not reported: the caller sees only the replacement character and an index moved by
// one byte.
char32_t decodeUtf8At(std::string_view text, std::size_t& i) {
    bool ok = true;
    return decodeUtf8(text, i, ok);
}

// Stops at the first ill-formed sequence; an empty view is valid.
bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    bool ok = true;
    while (i < bytes.size()) {
        decodeUtf8(bytes, i, ok);
        if (!ok) return false;
    }
    return true;
}

std::string windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // ASCII is copied; 0x80-0x9F go through the table and 0xA0-0xFF become the code point of
        // the same value, so byte 0xE9 becomes C3 A9.
        if (b < 0x80) out += c;
        else if (b < 0xA0) appendUtf8(out, kCp1252High[b - 0x80]);
        else appendUtf8(out, b);
    }
    return out;
}

std::string utf8OrWindows1252(std::string_view bytes) {
    // Valid UTF-8 is copied unchanged, so pure ASCII is the same under either reading.
    return isValidUtf8(bytes) ? std::string(bytes) : windows1252ToUtf8(bytes);
}

std::string utf16ToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // A surrogate outside a valid pair, including a high one as the last unit, becomes the
            // replacement character.
            u = kReplacement;
        }
        appendUtf8(out, u);
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    bool ok = true;
    while (i < text.size()) {
        char32_t cp = decodeUtf8(text, i, ok);
        // Code points from 0x10000 split into a high and a low surrogate; decodeUtf8 never returns
        // more than 0x10FFFF, so both units stay in their ranges.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

void assignUtf16(std::u16string& out, std::string_view text) {
    // Pure ASCII is widened byte by byte without going through the decoder.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        out.assign(text.begin(), text.end());
    else
        out = utf8ToUtf16(text);
}

// Counts the units utf8ToUtf16 would produce: two for code points from 0x10000, one for anything
// else, each replacement character included.
std::size_t utf16Length(std::string_view text) {
    std::size_t n = 0;
    std::size_t i = 0;
    bool ok = true;
    while (i < text.size()) n += decodeUtf8(text, i, ok) >= 0x10000 ? 2 : 1;
    return n;
}

std::u16string normalizedUtf16(std::u16string_view units, NormalizationForm form) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* normalizer = nullptr;
    switch (form) {
        case NormalizationForm::NFC: normalizer = unorm2_getNFCInstance(&status); break;
        case NormalizationForm::NFKD: normalizer = unorm2_getNFKDInstance(&status); break;
        case NormalizationForm::NFKCCasefold: normalizer = unorm2_getNFKCCasefoldInstance(&status); break;
    }
    // A normalization grows a text at most 18 times.
    if (U_FAILURE(status) || !normalizer || units.size() > INT32_MAX / 18 - 16) return std::u16string(units);
    // The first call gets 16 spare units; on overflow ICU reports the needed length in n, and the
    // second call gets exactly that.
    std::u16string out(units.size() + 16, u'\0');
    int32_t n = unorm2_normalize(normalizer, units.data(), static_cast<int32_t>(units.size()), out.data(),
                                 static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(n), u'\0');
        status = U_ZERO_ERROR;
        n = unorm2_normalize(normalizer, units.data(), static_cast<int32_t>(units.size()), out.data(),
                             static_cast<int32_t>(out.size()), &status);
    }
    // Any other failure also gives back the input unnormalized.
    if (U_FAILURE(status)) return std::u16string(units);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace pf
