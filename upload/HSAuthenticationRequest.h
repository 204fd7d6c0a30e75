#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pf::net {
class HTTPMessage;
}

// The "Authorization" field of a request, taken apart: Basic credentials,
// or the parameters of a Digest answer. Absent parameters are empty.
class HSAuthenticationRequest {
public:
    explicit HSAuthenticationRequest(const pf::net::HTTPMessage& request);
    explicit HSAuthenticationRequest(std::string_view authorization);

    bool isBasic() const { return isBasic_; }
    bool isDigest() const { return isDigest_; }
    const std::string& base64Credentials() const { return base64Credentials_; }
    const std::string& username() const { return username_; }
    const std::string& realm() const { return realm_; }
    const std::string& nonce() const { return nonce_; }
    const std::string& uri() const { return uri_; }
    const std::string& qop() const { return qop_; }
    const std::string& nc() const { return nc_; }
    const std::string& cnonce() const { return cnonce_; }
    const std::string& response() const { return response_; }

    // The text between `name="` and the next double quote.
    static std::optional<std::string> quotedSubHeaderFieldValue(std::string_view name, std::string_view header);
    // The text after `name=` up to the next comma; without a comma the
    // rest, unless it holds a blank.
    static std::optional<std::string> nonquotedSubHeaderFieldValue(std::string_view name, std::string_view header);

private:
    bool isBasic_ = false;
    bool isDigest_ = false;
    std::string base64Credentials_;
    std::string username_;
    std::string realm_;
    std::string nonce_;
    std::string uri_;
    std::string qop_;
    std::string nc_;
    std::string cnonce_;
    std::string response_;
};
