#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pf {

// Conversions between the text encodings that files and the platform use.
// Text inside the system is UTF-8 in std::string; UTF-16 appears where a
// file format or a count in UTF-16 units asks for it.

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Windows-1252 (the usual 8-bit text of spreadsheets) to UTF-8. The five
// unassigned bytes map to the C1 controls of the same value.
std::string windows1252ToUtf8(std::string_view bytes);

// 8-bit text of unknown encoding: kept when it is valid UTF-8, else read as
// Windows-1252.
std::string utf8OrWindows1252(std::string_view bytes);

// UTF-16 units to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view units);

// UTF-8 to UTF-16 units. An ill-formed byte sequence becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
// The same into `out`, replacing what it held; plain ASCII goes straight into
// the capacity `out` already has.
void assignUtf16(std::u16string& out, std::string_view text);

// Number of UTF-16 units the UTF-8 text takes (how the platform counts a
// string's length).
std::size_t utf16Length(std::string_view text);

// Unicode's normalization forms.
enum class NormalizationForm {
    NFC,           // canonical composition
    NFKD,          // compatibility decomposition
    NFKCCasefold,  // compatibility composition, folded in case, default ignorables left out
};
// `units` in `form`; `units` as they are when ICU cannot normalize them (a
// text too long for it, a form it does not have).
std::u16string normalizedUtf16(std::u16string_view units, NormalizationForm form);

// Decodes the code point that starts at byte `i` and moves `i` past it. An
// ill-formed sequence gives U+FFFD and moves `i` on by one byte, so a loop
// over any bytes always ends. `i` must be below text.size().
char32_t decodeUtf8At(std::string_view text, std::size_t& i);

// Appends the UTF-8 form of one code point (U+FFFD for an invalid one).
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace pf
