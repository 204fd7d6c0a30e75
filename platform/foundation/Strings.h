#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

// String helpers with the platform's meaning. Text is UTF-8; "case" means the
// Unicode simple case folding unless a function says ASCII.

// Prefix parsing, as the platform reads numbers out of text: leading blanks
// and line breaks (WhitespaceAndNewline) are skipped, then an optional sign,
// then digits; the rest is ignored. "3abc" is 3, "abc" is 0. Integers clamp
// at their type's limits.
int intValue(std::string_view text);
std::int64_t integerValue(std::string_view text);
double doubleValue(std::string_view text);  // "1.5e3x" is 1500; always the POSIX decimal point
// True when, after leading blanks and line breaks, one optional sign and any
// zeros, the next character is Y, y, T, t or 1-9.
bool boolValue(std::string_view text);

// Case-insensitive comparison and search.
int compareIgnoringCase(std::string_view a, std::string_view b);  // <0, 0, >0
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// A key that two texts share exactly when equalsIgnoringCase holds for them
// (the UTF-8 of their code points' simple case foldings), for sets and maps
// of names.
std::string foldedKey(std::string_view text);
bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix);
// Byte offset of the first match at or after `from`, or npos.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from = 0);
std::string lowercase(std::string_view text);
std::string uppercase(std::string_view text);
// `text` as it reads, for telling whether texts say the same: in Unicode's
// compatibility composition, folded in case (NFKC_Casefold). A letter
// written composed or decomposed, in full-width or any case gives the same
// key, so one text is found in another by finding its key in the other's.
std::string textKey(std::string_view text);

// Named character sets for trimming and splitting.
enum class CharacterSet {
    Whitespace,            // tab and the Unicode space separators (blank, no-break space, ...)
    WhitespaceAndNewline,  // Whitespace and Newline together
    Newline,               // LF, VT, FF, CR, U+0085, U+2028, U+2029
    DecimalDigits,         // 0-9
};
bool isInSet(char32_t codePoint, CharacterSet set);
// Removes characters of `set` from both ends.
std::string trim(std::string_view text, CharacterSet set = CharacterSet::WhitespaceAndNewline);

// Pieces between occurrences of `separator` (empty pieces kept, as the
// platform does); an empty separator gives the whole text.
std::vector<std::string> split(std::string_view text, std::string_view separator);
// Pieces between characters of `set` (empty pieces kept).
std::vector<std::string> splitBySet(std::string_view text, CharacterSet set);
std::string join(const std::vector<std::string>& pieces, std::string_view separator);

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);
std::string replaceAllIgnoringCase(std::string_view text, std::string_view from, std::string_view to);

// `text` as a sentence: trimmed of white space at both ends and ending in
// ".", "!" or "?" (a "." is added when it does not); "" stays "".
std::string sentence(std::string_view text);

// The part of a path after its last "/": "a/b.xls" gives "b.xls", "b.xls"
// itself, "a/" the empty text.
std::string lastPathComponent(std::string_view path);

// UTF-16 positions, for the places that count and index as the platform does.
// `location` and `length` are in UTF-16 units; ranges past the end are cut at
// the end.
std::string substringUtf16(std::string_view text, std::size_t location, std::size_t length);
// The byte offset of UTF-16 position `location` (the end for one past it; a
// position between the two halves of a surrogate pair gives the pair's start).
std::size_t byteOffsetOfUtf16(std::string_view text, std::size_t location);
// What a text cut short to fit ends with.
inline constexpr std::string_view kCutMark = "[\u2026]";
// `text` as it is when it has at most `maxUnits` UTF-16 units; else cut
// between two characters (never inside one, nor between the two halves of a
// surrogate pair) and ended with `mark`, the whole at most `maxUnits` units
// (just the part of `mark` that fits when `maxUnits` is shorter than it).
std::string clipUtf16(std::string_view text, std::size_t maxUnits, std::string_view mark);
// The UTF-16 position of byte offset `offset` (an offset inside a character
// gives the character's position; one past the end gives the length).
std::size_t utf16OffsetOfByte(std::string_view text, std::size_t offset);

}  // namespace pf
