/*
 * Splits an Authorization header value into its parts. A case-insensitive "Basic " or "Digest "
 * prefix sets the matching flag. Basic keeps the rest of the value, trimmed. Digest pulls each
 * named parameter with the two static scanners, leaving empty any that is absent. The constructor
 * taking a message passes an empty string when the field is missing, so neither flag is set.
 */
#include "upload/HSAuthenticationRequest.h"

#include "platform/foundation/Strings.h"
#include "platform/net/HTTPMessage.h"

// An absent field becomes an empty header, which matches neither prefix and leaves every part
// empty.
HSAuthenticationRequest::HSAuthenticationRequest(const pf::net::HTTPMessage& request)
    : HSAuthenticationRequest(request.headerField("Authorization").value_or("")) {}

HSAuthenticationRequest::HSAuthenticationRequest(std::string_view header) {
    isBasic_ = pf::hasPrefixIgnoringCase(header, "Basic ");
    isDigest_ = pf::hasPrefixIgnoringCase(header, "Digest ");
    if (isBasic_) {
        // The 6 skips "Basic ", the prefix just matched, whatever its letter case.
        base64Credentials_ = pf::trim(header.substr(6));
    } else if (isDigest_) {
        username_ = quotedSubHeaderFieldValue("username", header).value_or("");
        realm_ = quotedSubHeaderFieldValue("realm", header).value_or("");
        nonce_ = quotedSubHeaderFieldValue("nonce", header).value_or("");
        uri_ = quotedSubHeaderFieldValue("uri", header).value_or("");
        // qop is a token, though some clients quote it.
        if (auto quoted = quotedSubHeaderFieldValue("qop", header))
            qop_ = *quoted;
        else
            qop_ = nonquotedSubHeaderFieldValue("qop", header).value_or("");
        // nc is read only unquoted, so a quoted nc is not found and stays empty.
        nc_ = nonquotedSubHeaderFieldValue("nc", header).value_or("");
        cnonce_ = quotedSubHeaderFieldValue("cnonce", header).value_or("");
        response_ = quotedSubHeaderFieldValue("response", header).value_or("");
    }
}

std::optional<std::string> HSAuthenticationRequest::quotedSubHeaderFieldValue(std::string_view name,
                                                                              std::string_view header) {
    // With name "realm" and header `Digest realm="a b", nonce="x"`, start is `realm="` and the
    // result is "a b".
    const std::string start = std::string(name) + "=\"";
    const std::size_t at = header.find(start);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t from = at + start.size();
    const std::size_t end = header.find('"', from);
    // An opening quote with no closing one yields nothing rather than the rest of the header.
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(header.substr(from, end - from));
}

std::optional<std::string> HSAuthenticationRequest::nonquotedSubHeaderFieldValue(std::string_view name,
                                                                                 std::string_view header) {
    const std::string start = std::string(name) + "=";
    const std::size_t at = header.find(start);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t from = at + start.size();
    // For `nc=00000001, cnonce="c"` the value stops at the comma: "00000001".
    const std::size_t end = header.find(',', from);
    if (end != std::string_view::npos) return std::string(header.substr(from, end - from));
    const std::string_view rest = header.substr(from);
    // A last parameter with no comma after it is taken only if no blank follows it, so `qop=auth`
    // gives "auth" but `qop=auth ` gives nothing.
    if (rest.find(' ') != std::string_view::npos) return std::nullopt;
    return std::string(rest);
}
