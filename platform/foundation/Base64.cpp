/*
 * Converts bytes to and from standard base64 text. Encoding packs each three bytes into four
 * alphabet characters and pads a short tail with '='. Decoding reverses this with a 24-bit
 * accumulator and checks characters and padding as it goes.
 */
#include "platform/foundation/Base64.h"

namespace pf {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a base64 character, or -1 for any character outside the alphabet.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64Encode(const Data& data) {
    const auto& b = data.bytes;
    std::string out;
    // Four characters for each started group of three bytes: 5 bytes reserve (5+2)/3*4 = 8.
    out.reserve((b.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= b.size(); i += 3) {
        unsigned v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left gives two characters (its 8 bits spread over 12) and "=="; two bytes give
    // three characters and one '='.
    if (b.size() - i == 1) {
        unsigned v = b[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (b.size() - i == 2) {
        unsigned v = (b[i] << 16) | (b[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<Data> base64Decode(std::string_view text) {
    Data out;
    // At most three bytes per four input characters; blanks make this an overestimate.
    out.bytes.reserve(text.size() / 4 * 3);
    unsigned acc = 0;
    int count = 0;    // sextets in the current group
    int padding = 0;  // '=' seen; only more '=' and blanks may follow
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            // Padding completes a group of two or three sextets.
            if (count + padding < 2) return std::nullopt;
            ++padding;
            if (count + padding > 4) return std::nullopt;
            continue;
        }
        // Any character after '=' makes the text invalid: padding closes it.
        if (padding) return std::nullopt;
        int s = sextet(c);
        if (s < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<unsigned>(s);
        if (++count == 4) {
            out.bytes.push_back(static_cast<std::uint8_t>(acc >> 16));
            out.bytes.push_back(static_cast<std::uint8_t>(acc >> 8));
            out.bytes.push_back(static_cast<std::uint8_t>(acc));
            acc = 0;
            count = 0;
        }
    }
    if (padding) {
        if (count + padding != 4) return std::nullopt;
        // Two sextets leave 12 bits, and the byte is the top 8 (acc >> 4); three leave 18 bits,
        // giving acc >> 10 and acc >> 2, with the low 2 bits dropped.
        if (count == 2) {
            out.bytes.push_back(static_cast<std::uint8_t>(acc >> 4));
        } else {
            out.bytes.push_back(static_cast<std::uint8_t>(acc >> 10));
            out.bytes.push_back(static_cast<std::uint8_t>(acc >> 2));
        }
        return out;
    }
    // Unpadded input is accepted when its last group is still whole bytes.
    if (count == 1) return std::nullopt;
    if (count == 2) out.bytes.push_back(static_cast<std::uint8_t>(acc >> 4));
    if (count == 3) {
        out.bytes.push_back(static_cast<std::uint8_t>(acc >> 10));
        out.bytes.push_back(static_cast<std::uint8_t>(acc >> 2));
    }
    return out;
}

}  // namespace pf
