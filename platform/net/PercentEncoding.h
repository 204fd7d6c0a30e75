#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/net/StringEncoding.h"

namespace pf::net {

// Percent-escapes `text` for a URL: its bytes in `encoding` are kept when they
// are ASCII characters legal in a URL and not in `extraCharactersToEscape`;
// every other byte (blanks, controls, non-ASCII, '"', '%', '<', '>', '\\',
// '^', '`', '{', '|', '}') becomes "%" and two upper-case hex digits. A blank
// is "%20", never "+". nullopt when the text cannot be written in `encoding`.
std::optional<std::string> percentEncode(std::string_view text, std::string_view extraCharactersToEscape = {},
                                         StringEncoding encoding = kUTF8StringEncoding);

// Undoes percent escapes and decodes the bytes strictly in `encoding`;
// nullopt for a "%" not followed by two hex digits or bytes that are not text
// in the encoding.
std::optional<std::string> percentDecode(std::string_view text, StringEncoding encoding = kUTF8StringEncoding);

}  // namespace pf::net
