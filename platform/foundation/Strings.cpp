/*
 * Implements the string helpers on UTF-8 text, decoding one code point at a time with decodeUtf8At
 * and using ICU for case folding, case mapping and character types. The number parsers share
 * skipSpace, which uses isInSet, so they skip the same blanks and line breaks that trim removes by
 * default. Case-insensitive search and replacement first turn both texts into Folded code points
 * that remember their byte ranges. They match on the folded values with findFolded, then map a
 * match back to bytes of the original text. The UTF-16 helpers count units per decoded code point
 * (two from U+10000 up) without building a UTF-16 copy.
 */
#include "platform/foundation/Strings.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "platform/foundation/Unicode.h"

namespace pf {
namespace {

// Index of the first character after the leading blanks and line breaks.
std::size_t skipSpace(std::string_view text) {
    // Decodes on a copy of the index, so the first character outside the set stays unconsumed and
    // its start is the answer; an empty or all-blank text gives its size.
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        if (!isInSet(decodeUtf8At(text, next), CharacterSet::WhitespaceAndNewline)) break;
        i = next;
    }
    return i;
}

// One code point with its simple case folding and where it sits in the text.
struct Folded {
    char32_t cp;
    // Byte range [begin, end) of the code point in the original text, so a match found among
    // folded code points can be cut out of the text.
    std::size_t begin;  // byte offset
    std::size_t end;
};

std::vector<Folded> fold(std::string_view text) {
    std::vector<Folded> out;
    // Each entry takes at least one byte of input, so text.size() bounds the number of entries.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t begin = i;
        char32_t cp = decodeUtf8At(text, i);
        // Simple folding maps one code point to one code point, which is what lets a folded index
        // stand for exactly one byte range.
        out.push_back({static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT)), begin, i});
    }
    return out;
}

// Index into `hay` of the first match of `needle` at or after `from`, or npos.
std::size_t findFolded(const std::vector<Folded>& hay, const std::vector<Folded>& needle, std::size_t from) {
    // A needle with more code points than the hay can never match.
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (std::size_t s = from; s + needle.size() <= hay.size(); ++s) {
        std::size_t k = 0;
        while (k < needle.size() && hay[s + k].cp == needle[k].cp) ++k;
        if (k == needle.size()) return s;
    }
    return std::string_view::npos;
}

enum class CaseMapping { Lower, Upper };

std::string mapCase(std::string_view text, CaseMapping mapping) {
    std::u16string src = utf8ToUtf16(text);
    if (src.empty()) return {};
    // The buffer below has src.size() * 3 + 8 units and its size is passed as int32_t, so a larger
    // text would overflow that count; such a text is returned unchanged, as is any text whose
    // mapping fails.
    if (src.size() > INT32_MAX / 4) return std::string(text);
    std::u16string dst(src.size() * 3 + 8, u'\0');  // full mappings grow a text by at most 3x
    UErrorCode status = U_ZERO_ERROR;
    auto call = mapping == CaseMapping::Lower ? u_strToLower : u_strToUpper;
    // The empty locale string selects ICU's root locale, so no language-specific rules apply; n is
    // the mapped length in UTF-16 units.
    int32_t n = call(dst.data(), static_cast<int32_t>(dst.size()), src.data(), static_cast<int32_t>(src.size()), "",
                     &status);
    if (U_FAILURE(status)) return std::string(text);
    dst.resize(static_cast<std::size_t>(n));
    return utf16ToUtf8(dst);
}

}  // namespace

std::int64_t integerValue(std::string_view text) {
    std::size_t i = skipSpace(text);
    bool negative = false;
    // Only one sign is taken: "--5" stops at the second '-' and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // True exactly when magnitude * 10 + digit would exceed UINT64_MAX, tested before the
        // multiplication can wrap.
        if (magnitude > (UINT64_MAX - digit) / 10) {
            overflow = true;
            continue;  // keep consuming digits; the result is clamped
        }
        magnitude = magnitude * 10 + digit;
    }
    // INT64_MIN's magnitude, 9223372036854775808, is one more than INT64_MAX, so
    // "-9223372036854775808" is handled apart because negating it as int64_t would overflow;
    // anything larger clamps to INT64_MIN.
    if (negative) {
        if (overflow || magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return INT64_MIN;
        return magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN
                                                                      : -static_cast<std::int64_t>(magnitude);
    }
    // Positive values clamp at INT64_MAX: "99999999999999999999" gives 9223372036854775807.
    if (overflow || magnitude > static_cast<std::uint64_t>(INT64_MAX)) return INT64_MAX;
    return static_cast<std::int64_t>(magnitude);
}

int intValue(std::string_view text) {
    std::int64_t v = integerValue(text);
    // Clamps the 64-bit result again, so "3000000000" gives INT_MAX and "-3000000000" gives
    // INT_MIN.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

double doubleValue(std::string_view text) {
    std::size_t i = skipSpace(text);
    std::size_t start = i;
    // The sign stays in the span handed to from_chars, except a '+', which from_chars does not
    // accept and which is erased below.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digitsBefore = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digitsBefore;
    std::size_t digitsAfter = 0;
    // A point is taken only with a digit on at least one side, so "5." and ".5" parse while a lone
    // "." gives 0.
    if (i < text.size() && text[i] == '.') {
        std::size_t j = i + 1;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, ++digitsAfter;
        if (digitsBefore + digitsAfter > 0) i = j;
    }
    if (digitsBefore + digitsAfter == 0) return 0.0;
    // An exponent counts only when digits follow it: "2e" is 2.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        std::size_t expStart = j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j > expStart) i = j;
    }
    // Only the recognised prefix is copied, so trailing text such as the "x" in "1.5e3x" never
    // reaches from_chars.
    std::string number(text.substr(start, i - start));
    if (!number.empty() && number[0] == '+') number.erase(0, 1);
    double d = 0;
    auto r = std::from_chars(number.data(), number.data() + number.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small zero, as strtod would.
        bool negative = number[0] == '-';
        std::size_t e = number.find_first_of("eE");
        // A '-' after the exponent marker means a negative exponent: "1e-999" gives 0.0, "-1e999"
        // gives -HUGE_VAL.
        bool tiny = e != std::string::npos && number.find('-', e) != std::string::npos;
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    return d;
}

bool boolValue(std::string_view text) {
    // Examples: "  -007" is true at its '7'; "000" and "+" are false; "yes" and "true" are true;
    // "no" is false.
    std::size_t i = skipSpace(text);
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Compares folded code point values, not any locale's collation; when one text is a folded prefix
// of the other, the longer one sorts after.
int compareIgnoringCase(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        auto ca = u_foldCase(static_cast<UChar32>(decodeUtf8At(a, i)), U_FOLD_CASE_DEFAULT);
        auto cb = u_foldCase(static_cast<UChar32>(decodeUtf8At(b, j)), U_FOLD_CASE_DEFAULT);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return compareIgnoringCase(a, b) == 0; }

std::string foldedKey(std::string_view text) {
    std::string key;
    key.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {  // ASCII folds to itself but A-Z
            key.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte));
            ++i;
            continue;
        }
        // Beyond ASCII, each code point is decoded, folded and re-encoded, so two texts get the
        // same key exactly when their folded code points agree.
        appendUtf8(key, static_cast<char32_t>(u_foldCase(static_cast<UChar32>(decodeUtf8At(text, i)), U_FOLD_CASE_DEFAULT)));
    }
    return key;
}

std::string textKey(std::string_view text) {
    // ASCII needs only its capitals folded.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return foldedKey(text);
    // Non-ASCII text goes through UTF-16 for ICU's NFKC_Casefold, which unlike foldedKey also
    // applies full folding and compatibility forms, so "ß" and "ss" share a key.
    return utf16ToUtf8(normalizedUtf16(utf8ToUtf16(text), NormalizationForm::NFKCCasefold));
}

bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix) {
    std::size_t i = 0, j = 0;
    // Stops as soon as the prefix runs out, so an empty prefix matches any text; a text that ends
    // before the prefix does fails.
    while (j < prefix.size()) {
        if (i >= text.size()) return false;
        auto ct = u_foldCase(static_cast<UChar32>(decodeUtf8At(text, i)), U_FOLD_CASE_DEFAULT);
        auto cp = u_foldCase(static_cast<UChar32>(decodeUtf8At(prefix, j)), U_FOLD_CASE_DEFAULT);
        if (ct != cp) return false;
    }
    return true;
}

std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from) {
    // A `from` past the end gives npos, while an empty needle matches at `from` itself, including
    // at text.size().
    if (from > text.size()) return std::string_view::npos;
    if (needle.empty()) return from;
    std::vector<Folded> hay = fold(text);
    std::vector<Folded> pin = fold(needle);
    std::size_t start = 0;
    while (start < hay.size() && hay[start].begin < from) ++start;
    std::size_t at = findFolded(hay, pin, start);
    // Maps the folded index back to the byte where that code point begins. Since simple folding
    // keeps "ß" as one code point, "STRASSE" is not found in "Straße".
    return at == std::string_view::npos ? at : hay[at].begin;
}

std::string lowercase(std::string_view text) { return mapCase(text, CaseMapping::Lower); }
std::string uppercase(std::string_view text) { return mapCase(text, CaseMapping::Upper); }

bool isInSet(char32_t c, CharacterSet set) {
    auto isNewline = [](char32_t c) {
        return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
    };
    auto isSpace = [](char32_t c) {
        // The only ASCII space separator is ' ', already tested, so ICU is asked only above 0x7F;
        // U+00A0 counts here, while U+0085 is only a newline.
        return c == '\t' || c == ' ' || (c > 0x7F && u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR);
    };
    switch (set) {
        case CharacterSet::Whitespace: return isSpace(c);
        case CharacterSet::WhitespaceAndNewline: return isSpace(c) || isNewline(c);
        case CharacterSet::Newline: return isNewline(c);
        case CharacterSet::DecimalDigits: return c >= '0' && c <= '9';
    }
    return false;
}

std::string trim(std::string_view text, CharacterSet set) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!isInSet(decodeUtf8At(text, next), set)) break;
        begin = next;
    }
    // Scan forward for the end of the last character outside the set, so a
    // multi-byte character is never cut.
    std::size_t end = begin;
    std::size_t i = begin;
    while (i < text.size()) {
        char32_t cp = decodeUtf8At(text, i);
        // end moves past each character outside the set, so afterwards it sits just past the last
        // one: "  a b  " has begin 2 and end 5, giving "a b"; an all-blank text leaves end at
        // begin and gives "".
        if (!isInSet(cp, set)) end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    // Example: "a,,b" split by "," gives "a", "" and "b"; "" gives one empty piece.
    if (separator.empty()) return {std::string(text)};
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) break;
        out.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    out.emplace_back(text.substr(start));
    return out;
}

std::vector<std::string> splitBySet(std::string_view text, CharacterSet set) {
    std::vector<std::string> out;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t begin = i;
        // Each character of the set closes a piece and the next starts after it, so n such
        // characters give n + 1 pieces: "a\n\nb" by Newline gives "a", "" and "b".
        if (isInSet(decodeUtf8At(text, i), set)) {
            out.emplace_back(text.substr(start, begin - start));
            start = i;
        }
    }
    out.emplace_back(text.substr(start));
    return out;
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (k) out += separator;
        out += pieces[k];
    }
    return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        // Matches are found left to right and never overlap: replacing "aa" in "aaa" changes only
        // its first two letters.
        std::size_t at = text.find(from, start);
        if (at == std::string_view::npos) break;
        out += text.substr(start, at - start);
        out += to;
        start = at + from.size();
    }
    out += text.substr(start);
    return out;
}

std::string sentence(std::string_view text) {
    std::string out = trim(text);
    if (out.empty()) return out;
    // Only the last byte is looked at; a text already ending in ".", "!" or "?" is kept as
    // trimmed.
    const char last = out.back();
    if (last != '.' && last != '!' && last != '?') out += '.';
    return out;
}

std::string lastPathComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string replaceAllIgnoringCase(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    // `to` is inserted as given, and the text between matches is copied byte for byte from the
    // original, not from its folded form.
    std::vector<Folded> hay = fold(text);
    std::vector<Folded> pin = fold(from);
    std::string out;
    std::size_t copied = 0;  // bytes of `text` already handled
    std::size_t s = 0;
    for (;;) {
        std::size_t at = findFolded(hay, pin, s);
        if (at == std::string_view::npos) break;
        out += text.substr(copied, hay[at].begin - copied);
        out += to;
        // Copying resumes after the last matched code point's bytes, and the search after its
        // index, so matches never overlap.
        copied = hay[at + pin.size() - 1].end;
        s = at + pin.size();
    }
    out += text.substr(copied);
    return out;
}

std::size_t byteOffsetOfUtf16(std::string_view text, std::size_t location) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size() && units < location) {
        std::size_t begin = i;
        char32_t cp = decodeUtf8At(text, i);
        // Code points from U+10000 take a surrogate pair: in "a", U+1F600, "b", location 2 falls
        // inside the pair (1 + 2 > 2), so the answer is byte 1, where the pair starts. A location
        // past the end gives text.size().
        std::size_t width = cp >= 0x10000 ? 2 : 1;
        // A position inside a surrogate pair falls to the start of the pair.
        if (units + width > location) return begin;
        units += width;
    }
    return i;
}

std::size_t utf16OffsetOfByte(std::string_view text, std::size_t offset) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = decodeUtf8At(text, i);
        // i is already past the character, so a character counts only when it ends at or before
        // `offset`: in "é" (two bytes), offset 1 gives 0 and offset 2 gives 1.
        if (i > offset) break;  // an offset inside a character gives its start
        units += cp >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::string clipUtf16(std::string_view text, std::size_t maxUnits, std::string_view mark) {
    // A UTF-8 text never has more units than bytes.
    if (text.size() <= maxUnits || utf16Length(text) <= maxUnits) return std::string(text);
    const std::size_t markUnits = utf16Length(mark);
    // When the mark alone fills the room, it is cut to maxUnits and none of the text is kept.
    if (markUnits >= maxUnits) return std::string(mark.substr(0, byteOffsetOfUtf16(mark, maxUnits)));
    // Example: maxUnits 10 with kCutMark (three units) keeps the first 7 units of the text, moved
    // back to a character boundary, then the mark.
    std::string out(text.substr(0, byteOffsetOfUtf16(text, maxUnits - markUnits)));
    out += mark;
    return out;
}

std::string substringUtf16(std::string_view text, std::size_t location, std::size_t length) {
    std::size_t begin = byteOffsetOfUtf16(text, location);
    // A length reaching past SIZE_MAX would make location + length wrap, so it is taken as running
    // to the end of the text.
    std::size_t end = length > SIZE_MAX - location ? text.size() : byteOffsetOfUtf16(text, location + length);
    if (end < begin) end = begin;
    return std::string(text.substr(begin, end - begin));
}

}  // namespace pf
