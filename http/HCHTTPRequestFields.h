#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/HCSessionCredentialStore.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/net/Cookie.h"
#include "platform/net/HTTPMessage.h"
#include "platform/net/TLSSettings.h"
#include "platform/net/URL.h"

namespace pf::net {
class HTTPAuthentication;
}  // namespace pf::net

class HCDataDecompressor;
class HCProgressDelegate;

// The fields of one HCHTTPRequest, grouped as its work reads them and as a
// copy carries them over: a copy (copyWithZone) takes the options, the
// credentials given, the proxy, the body and the progress targets; a "HEAD"
// twin (HEADRequest) the options, the credentials and the proxy. The
// response and the two challenges are the run's own and never copied.
//
// Plain values with the request's defaults; the request owns them and its
// header says which thread may touch them when.
struct HCHTTPRequestFields {
    // The credentials given to the request (a user's name and password, and
    // the account domain for schemes that need one).
    using Authentication = HCSessionCredentialStore::Credentials;

    // How the request goes out and what it may do on its own.
    struct Options {
        bool useCookiePersistence = true;
        bool useKeychainPersistence = false;
        bool useSessionPersistence = true;
        bool allowCompressedResponse = true;
        bool shouldPresentAuthenticationDialog = false;
        bool shouldPresentProxyAuthenticationDialog = true;
        bool shouldPresentCredentialsBeforeChallenge = true;
        double timeOutSeconds = 10.0;  // a new request takes the class default
        std::int32_t numberOfTimesToRetryOnTimeout = 0;
        bool useHTTPVersionOne = false;
        bool validatesSecureCertificate = true;
        std::optional<pf::net::TLSSettings::ClientIdentity> clientCertificateIdentity;
        std::vector<pf::Data> clientCertificates;
        // Reuse is turned off for a method that has a body; a reply's
        // "Keep-Alive" may shorten the time-out.
        bool shouldAttemptPersistentConnection = true;
        double persistentConnectionTimeoutSeconds = 60.0;
    };

    // The proxy the request goes through (host empty for none), its
    // credentials, and the script that names it.
    struct Proxy {
        std::string host;
        std::int32_t port = 0;
        std::string type;
        std::string username;
        std::string password;
        std::string domain;
        pf::net::URL PACurl;
    };

    // What is sent. The bytes are shared with the body stream of a try,
    // which reads them in place (and with copies of the request); a later
    // append copies them first.
    struct Body {
        std::shared_ptr<pf::Data> postBody = std::make_shared<pf::Data>();
        bool shouldStreamPostDataFromDisk = false;
        std::string postBodyFilePath;
        std::uint64_t postLength = 0;
        bool haveBuiltPostBody = false;
    };

    // Who is told of the bytes moved, and how.
    struct Progress {
        std::weak_ptr<HCProgressDelegate> uploadDelegate;
        std::weak_ptr<HCProgressDelegate> downloadDelegate;
        bool showAccurateProgress = true;
        bool shouldResetUploadProgress = true;
        bool shouldResetDownloadProgress = true;
    };

    // What came back, and how many bytes moved each way in this try.
    struct Response {
        pf::Dictionary headers;
        std::int32_t statusCode = 0;
        std::string statusMessage;
        pf::Data rawData;
        std::uint64_t encoding = 0;
        std::vector<pf::net::Cookie> cookies;
        std::shared_ptr<HCDataDecompressor> decompressor;  // inflating as the bytes come
        std::uint64_t contentLength = 0;
        std::uint64_t partialDownloadSize = 0;
        std::uint64_t totalBytesRead = 0;
        std::uint64_t totalBytesSent = 0;
        std::uint64_t lastBytesRead = 0;
        std::uint64_t lastBytesSent = 0;
        std::optional<pf::net::HTTPMessage> message;  // the reply's head, as read
        bool haveReadHeaders = false;                 // for the current try
        std::uint64_t bytesSeen = 0;                  // reply bytes of the try, as last checked
    };

    // One challenge (a server's 401 or a proxy's 407) as it is answered.
    struct Challenge {
        std::string scheme;  // "Basic", "Digest"
        std::string realm;
        // The credentials applied; null before any.
        HCSessionCredentialStore::CredentialsRef credentials;
        // The challenge's object; null before any challenge.
        std::shared_ptr<pf::net::HTTPAuthentication> authentication;
        std::int32_t retryCount = 0;
    };
};
