#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/net/HTTPMessage.h"

namespace pf::net {

// An answer to a server's (401, "WWW-Authenticate") or proxy's (407,
// "Proxy-Authenticate") challenge: Basic (RFC 7617) or Digest (RFC 7616 with
// MD5, MD5-sess, SHA-256 or SHA-256-sess, qop "auth" or none). Of several
// challenges the strongest is taken: Digest SHA-256, then Digest MD5, then
// Basic. NTLM and Negotiate are not offered: they are reported unsupported.
//
// Validity: an object is invalid when the reply offered no scheme this layer
// speaks (reason kStreamErrorHTTPAuthenticationTypeUnsupported), and turns
// invalid when a later reply to a request that carried its credentials
// challenges again without "stale=true" (the credentials were refused:
// kStreamErrorHTTPAuthenticationBadPassword). A stale Digest nonce is
// renewed instead, at most kMaxStaleRenewals times; a further "stale=true"
// counts as a refusal, so a server cannot keep a request asking for ever.
//
// Thread safety: every member from any thread (one mutex).
class HTTPAuthentication {
public:
    static constexpr int kMaxStaleRenewals = 3;

    // From a 401 or 407 reply; nullptr when the reply is neither or carries
    // no challenge at all.
    static std::shared_ptr<HTTPAuthentication> createFromResponse(const HTTPMessage& response);

    // False with the reason (kCFNetworkErrorDomain, codes above) when the
    // object cannot be used.
    bool isValid(Error* reason = nullptr) const;
    // "Basic" or "Digest" (the scheme of the challenge taken).
    std::string method() const;
    std::string realm() const;
    bool isProxy() const { return proxy_; }
    bool requiresUserNameAndPassword() const { return true; }
    bool requiresAccountDomain() const { return false; }
    bool requiresOrderedRequests() const { return false; }

    // Adds "Authorization" (or "Proxy-Authorization") for `user` and
    // `password` to `request`; false with an error (kHTTPErrorBadCredentials)
    // when the object is invalid or the credentials cannot be written (a
    // Basic user name with ":", a character that cannot stand in a header).
    bool applyCredentials(HTTPMessage& request, const std::string& user, const std::string& password,
                          Error* error = nullptr);

    // A later reply to a request that carried this object's credentials.
    void updateFromResponse(const HTTPMessage& response);

    // Tests fix the client nonce to check against published examples.
    void setClientNonce(std::string cnonce);

    struct Challenge {
        std::string scheme;                         // as written
        std::map<std::string, std::string> params;  // names lower-cased, values unquoted
    };
    // Every challenge in the header values, in order (RFC 7235 syntax). A
    // parameter belongs to the challenge it follows within its own header
    // value; one before any challenge of its value is dropped.
    static std::vector<Challenge> parseChallenges(const std::vector<std::string>& headerValues);

    struct Token {};
    HTTPAuthentication(Token, bool proxy);

private:
    bool choose(const std::vector<Challenge>& challenges);

    mutable std::mutex mutex_;  // guards everything below
    const bool proxy_;
    std::string scheme_;     // "Basic", "Digest" or "" when nothing usable
    std::string algorithm_;  // Digest: "MD5", "MD5-sess", "SHA-256", "SHA-256-sess"
    std::map<std::string, std::string> params_;
    bool qopAuth_ = false;
    bool userhash_ = false;
    unsigned nonceCount_ = 0;
    std::string fixedCnonce_;
    int applied_ = 0;
    int staleRenewals_ = 0;  // nonces renewed after "stale=true"
    long invalidReason_ = 0;
};

}  // namespace pf::net
