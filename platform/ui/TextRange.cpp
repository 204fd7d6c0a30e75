/*
 * Applies edits given in UTF-16 units to UTF-8 strings by converting between unit positions and
 * byte offsets with the foundation helpers.
 */
#include "platform/ui/TextRange.h"

#include <algorithm>

#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"

namespace pf::ui {

std::size_t utf16Length(std::string_view text) { return pf::utf16Length(text); }

TextRange clampRange(TextRange range, std::size_t length) {
    std::size_t location = std::min(range.location, length);
    // The location is clamped first so that length - location cannot underflow: {5, 10} in 8 units
    // gives {5, 3}, and {12, 1} gives {8, 0}.
    return {location, std::min(range.length, length - location)};
}

TextRange characterBefore(std::string_view text, std::size_t cursor) {
    std::size_t end = pf::byteOffsetOfUtf16(text, cursor);
    std::size_t start = end;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0) --start;
    std::size_t units = utf16Length(text.substr(start, end - start));
    std::size_t location = pf::utf16OffsetOfByte(text, start);
    return {location, units};
}

std::string replaceRange(std::string_view text, TextRange range, std::string_view replacement) {
    TextRange r = clampRange(range, utf16Length(text));
    std::size_t from = pf::byteOffsetOfUtf16(text, r.location);
    // Both ends are converted from the clamped range, so neither can pass the end of the text.
    std::size_t to = pf::byteOffsetOfUtf16(text, r.location + r.length);
    std::string out(text.substr(0, from));
    out.append(replacement);
    out.append(text.substr(to));
    return out;
}

}  // namespace pf::ui
