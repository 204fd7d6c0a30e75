#pragma once

#include <string>
#include <string_view>

// The digests and encodings the HTTP server's authentication uses, over
// bytes held in a string. Stateless; safe from any thread.
class HSDataAdditions {
public:
    HSDataAdditions() = delete;

    static std::string md5Digest(std::string_view bytes);   // 16 bytes
    static std::string sha1Digest(std::string_view bytes);  // 20 bytes
    // Lower-case hexadecimal, two digits a byte.
    static std::string hexStringValue(std::string_view bytes);
    // Base64 with padding and no line breaks.
    static std::string base64Encoded(std::string_view bytes);
    // The bytes of Base64 text: characters outside the alphabet are skipped,
    // and "=" ends a group.
    static std::string base64Decoded(std::string_view text);
};
