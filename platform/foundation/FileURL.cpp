/*
 * Converts between absolute local paths and "file:" URLs. fileURLWithPath percent-encodes every
 * byte except unreserved characters and '/'. pathFromFileURL strips the scheme and an empty or
 * "localhost" host, drops any query or fragment, then decodes percent escapes.
 */
#include "platform/foundation/FileURL.h"

#include "platform/foundation/Strings.h"

namespace pf {
namespace {

// Returns -1 for a non-hex character, which tells the decoder to copy a malformed escape as
// written.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

}  // namespace

std::string fileURLWithPath(const std::filesystem::path& absolutePath) {
    static const char* kHex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : absolutePath.string()) {
        if (isUnreserved(c) || c == '/') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            // The high nibble comes first, so a space (0x20) becomes "%20".
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    return url;
}

std::optional<std::string> pathFromFileURL(std::string_view url) {
    if (!hasPrefixIgnoringCase(url, "file:")) return std::nullopt;
    std::string_view rest = url.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !equalsIgnoringCase(host, "localhost")) return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // An incomplete or non-hex escape, such as "%4g" or a trailing "%4", is copied literally
        // rather than refused.
        if (rest[i] == '%' && i + 2 < rest.size() && hexDigit(rest[i + 1]) >= 0 && hexDigit(rest[i + 2]) >= 0) {
            path += static_cast<char>(hexDigit(rest[i + 1]) * 16 + hexDigit(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    // A decoded "%00" would embed a NUL, which the system's C path calls cannot carry intact.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

}  // namespace pf
