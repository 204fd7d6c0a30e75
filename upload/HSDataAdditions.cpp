/*
 * Computes MD5 and SHA-1 digests and hex and Base64 text by passing a string's bytes to the
 * platform's Digest and Base64 routines. It decodes Base64 itself by shifting six-bit values into
 * a running group, and keeps nothing between calls.
 */
#include "upload/HSDataAdditions.h"

#include "platform/foundation/Base64.h"
#include "platform/security/Digest.h"

namespace {

std::string text(const pf::Data& data) { return std::string(data.bytes.begin(), data.bytes.end()); }

// The standard Base64 alphabet's value from 0 to 63, or -1 for any other character (a line break,
// or the URL-safe '-' and '_'), which the decoder then skips.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string HSDataAdditions::md5Digest(std::string_view bytes) { return text(pf::security::Digest::md5(bytes)); }

std::string HSDataAdditions::sha1Digest(std::string_view bytes) { return text(pf::security::Digest::sha1(bytes)); }

std::string HSDataAdditions::hexStringValue(std::string_view bytes) {
    return pf::security::Digest::hex(pf::Data{std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
}

std::string HSDataAdditions::base64Encoded(std::string_view bytes) {
    return pf::base64Encode(pf::Data{std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
}

std::string HSDataAdditions::base64Decoded(std::string_view encoded) {
    std::string out;
    unsigned group = 0;
    int count = 0;
    for (char c : encoded) {
        if (c == '=') {
            // A short group ends here: its whole bytes count, the rest is
            // padding.
            if (count == 2) out += static_cast<char>(group >> 4);
            // Three sextets hold 18 bits: the first byte is the top eight bits, the second byte
            // the next eight, and the last two bits are padding. For example, 'TWE=' gives group
            // 79236, so the bytes are 77 'M' and 97 'a'.
            if (count == 3) {
                out += static_cast<char>(group >> 10);
                out += static_cast<char>((group >> 2) & 0xff);
            }
            // A single sextet holds no whole byte, so it is dropped, and text after '=' starts a
            // fresh group.
            group = 0;
            count = 0;
            continue;
        }
        const int v = sextet(c);
        if (v < 0) continue;
        group = (group << 6) | static_cast<unsigned>(v);
        // Four sextets make 24 bits, sent high byte first. For example, 'TWFu' is 19, 22, 5, 46,
        // giving group 0x4D616E and bytes 'M', 'a', 'n'.
        if (++count == 4) {
            out += static_cast<char>((group >> 16) & 0xff);
            out += static_cast<char>((group >> 8) & 0xff);
            out += static_cast<char>(group & 0xff);
            group = 0;
            count = 0;
        }
    }
    // Text without its padding still gives its whole bytes.
    if (count == 2) out += static_cast<char>(group >> 4);
    if (count == 3) {
        out += static_cast<char>(group >> 10);
        out += static_cast<char>((group >> 2) & 0xff);
    }
    return out;
}
