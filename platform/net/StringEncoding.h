#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pf::net {

// Text encodings by the platform's numbers, as requests and replies name
// them: a body's encoding, the charset of a "Content-Type".
using StringEncoding = std::uint64_t;

inline constexpr StringEncoding kASCIIStringEncoding = 1;
inline constexpr StringEncoding kJapaneseEUCStringEncoding = 3;
inline constexpr StringEncoding kUTF8StringEncoding = 4;
inline constexpr StringEncoding kISOLatin1StringEncoding = 5;
inline constexpr StringEncoding kShiftJISStringEncoding = 8;
inline constexpr StringEncoding kISOLatin2StringEncoding = 9;
inline constexpr StringEncoding kUTF16StringEncoding = 10;  // with a byte-order mark; big-endian without one
inline constexpr StringEncoding kWindowsCP1251StringEncoding = 11;
inline constexpr StringEncoding kWindowsCP1252StringEncoding = 12;
inline constexpr StringEncoding kWindowsCP1253StringEncoding = 13;
inline constexpr StringEncoding kWindowsCP1254StringEncoding = 14;
inline constexpr StringEncoding kWindowsCP1250StringEncoding = 15;
inline constexpr StringEncoding kISO2022JPStringEncoding = 21;
inline constexpr StringEncoding kMacOSRomanStringEncoding = 30;
inline constexpr StringEncoding kUTF16BigEndianStringEncoding = 0x90000100;
inline constexpr StringEncoding kUTF16LittleEndianStringEncoding = 0x94000100;
inline constexpr StringEncoding kUTF32StringEncoding = 0x8c000100;
inline constexpr StringEncoding kUTF32BigEndianStringEncoding = 0x98000100;
inline constexpr StringEncoding kUTF32LittleEndianStringEncoding = 0x9c000100;

// The encoding an IANA character-set name stands for ("utf-8", "UTF8",
// "ISO-8859-1", "latin1", "windows-1252", ...; case and surrounding blanks
// and quotes ignored); nullopt for a name this layer does not know.
std::optional<StringEncoding> encodingFromIANAName(std::string_view name);

// The IANA name of a known encoding ("utf-8", "iso-8859-1", ...); empty for
// an unknown number.
std::string ianaNameOfEncoding(StringEncoding encoding);

// Strict decoding to UTF-8: nullopt when a byte sequence is not valid in the
// encoding or the encoding is unknown. Nothing is replaced silently.
std::optional<std::string> decodeText(std::string_view bytes, StringEncoding encoding);

// UTF-8 text to bytes in `encoding`; nullopt when a character cannot be
// written in it (or the text is not valid UTF-8).
std::optional<std::string> encodeText(std::string_view text, StringEncoding encoding);

}  // namespace pf::net
