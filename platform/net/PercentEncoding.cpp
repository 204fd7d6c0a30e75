/*
 * Percent-encodes text after converting it to bytes in a chosen StringEncoding, and decodes it
 * back. Bytes outside the URL-legal set, and any listed in the caller's extra set, become "%XY"
 * with uppercase hex. An encoding or decoding failure yields nullopt.
 */
#include "platform/net/PercentEncoding.h"

#include <cstring>

namespace pf::net {
namespace {

// Characters that may stand in a URL as they are (RFC 3986 unreserved and
// reserved characters, and "#").
bool isLegalInURL(unsigned char c) {
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    // The zero check is required because strchr treats the terminating NUL as part of the string
    // and would accept byte 0. Bytes 0x80 and above are never listed here, so they are always
    // escaped.
    return c != 0 && std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> percentEncode(std::string_view text, std::string_view extra, StringEncoding encoding) {
    std::optional<std::string> bytes = encodeText(text, encoding);
    if (!bytes) return std::nullopt;
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes->size());
    for (unsigned char c : *bytes) {
        // The extra set only forces escaping; it cannot make an illegal byte pass through as it
        // is.
        if (isLegalInURL(c) && extra.find(static_cast<char>(c)) == std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // High nibble, then low: a space (0x20) gives index 2, then 0, producing "%20".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text, StringEncoding encoding) {
    // The decoded output is never longer than the input, because each "%XY" shrinks to one byte.
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes.push_back(text[i]);
            continue;
        }
        // A "%" must have two characters after it, so a trailing "%" or "%4" makes the whole
        // decode fail.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For example, "%4a" gives 4*16+10 = 74. Lowercase and uppercase hex digits are both
        // accepted.
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return decodeText(bytes, encoding);
}

}  // namespace pf::net
