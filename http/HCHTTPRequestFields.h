#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/HCConnectionPool.h"
#include "http/HCSessionCredentialStore.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/net/Cookie.h"
#include "platform/net/HTTPMessage.h"
#include "platform/net/RequestGate.h"
#include "platform/net/TLSSettings.h"
#include "platform/net/URL.h"

namespace pf {
class RunLoop;
class Timer;
}  // namespace pf
namespace pf::net {
class HTTPAuthentication;
class HTTPReadStream;
}  // namespace pf::net

class HCCacheDelegate;
class HCDataDecompressor;
class HCHTTPRequest;
class HCInputStream;
class HCProgressDelegate;

// The fields of an HCHTTPRequest and their plain accessors; the request
// (which derives from this) adds the behaviour and the accessors that have
// rules (url, requestMethod, delegate, queue, the blocks).
//
// The fields are grouped as the request's work reads them and as a copy
// carries them over: a copy (copyWithZone) takes the options, the
// credentials given, the proxy, the body and the progress targets; a "HEAD"
// twin (HEADRequest) the options, the credentials and the proxy. The
// response and the two challenges belong to the run and are never copied.
//
// The run state is set only by the request's own work (the setters are
// protected), but for three test seams.
//
// Thread safety: as HCHTTPRequest's fields (its header says who may touch
// them when); the four run-state flags are atomic.
class HCHTTPRequestFields {
public:
    // An absolute URL; an empty one (no scheme) stands for none.
    using URL = pf::net::URL;
    using Cookie = pf::net::Cookie;

    // A user's name and password, and the account domain for schemes that
    // need one. Shared and compared by identity, as the session store keeps
    // them. Never logged.
    using Credentials = HCSessionCredentialStore::Credentials;
    using CredentialsRef = HCSessionCredentialStore::CredentialsRef;
    // One remembered credential of the session store (in memory only).
    using SessionCredentials = HCSessionCredentialStore::Entry;
    // One record of the pool of persistent connections.
    using ConnectionInfo = HCConnectionPool::Record;

    // Proxy types as proxyType() names them.
    static constexpr const char* kProxyTypeHTTP = "kCFProxyTypeHTTP";
    static constexpr const char* kProxyTypeHTTPS = "kCFProxyTypeHTTPS";
    static constexpr const char* kProxyTypeSOCKS = "kCFProxyTypeSOCKS";

    // The most bytes of a response body kept in memory (raw or inflated).
    static constexpr std::uint64_t kMaximumResponseLength = 64ull * 1024 * 1024;

    // Text encodings by the platform's numbers.
    static constexpr std::uint64_t kASCIIStringEncoding = 1;
    static constexpr std::uint64_t kUTF8StringEncoding = 4;
    static constexpr std::uint64_t kISOLatin1StringEncoding = 5;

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
        // The go-ahead each try waits for, connected, before its first byte
        // is written; none: at once.
        std::shared_ptr<pf::net::RequestGate> requestGate;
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
        // The reply named no usable charset: bytes that are not valid in `encoding`
        // (UTF-8 then) are read in this one instead.
        std::optional<std::uint64_t> fallbackEncoding;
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
        // Credentials the try carried before any challenge (the session's,
        // or the request's own Basic ones); null when it carried none.
        HCSessionCredentialStore::CredentialsRef presented;
    };

    HCHTTPRequestFields() = default;
    HCHTTPRequestFields(const HCHTTPRequestFields&) = delete;
    HCHTTPRequestFields& operator=(const HCHTTPRequestFields&) = delete;

    // Target.
    const URL& originalURL() const { return originalURL_; }
    void setOriginalURL(URL url) { originalURL_ = std::move(url); }
    const URL& redirectURL() const { return redirectURL_; }
    void setRedirectURL(URL url) { redirectURL_ = std::move(url); }
    bool useHTTPVersionOne() const { return options_.useHTTPVersionOne; }
    void setUseHTTPVersionOne(bool v) { options_.useHTTPVersionOne = v; }
    std::uint64_t requestID() const { return requestID_; }  // 0 until the first connection
    std::int64_t tag() const { return tag_; }
    void setTag(std::int64_t tag) { tag_ = tag; }
    const pf::Dictionary& userInfo() const { return userInfo_; }
    void setUserInfo(pf::Dictionary info) { userInfo_ = std::move(info); }

    // Body.
    const pf::Data& postBody() const { return *body_.postBody; }
    void setPostBody(pf::Data body) { body_.postBody = std::make_shared<pf::Data>(std::move(body)); }
    std::uint64_t postLength() const { return body_.postLength; }
    void setPostLength(std::uint64_t length) { body_.postLength = length; }
    bool shouldStreamPostDataFromDisk() const { return body_.shouldStreamPostDataFromDisk; }
    void setShouldStreamPostDataFromDisk(bool v) { body_.shouldStreamPostDataFromDisk = v; }
    const std::string& postBodyFilePath() const { return body_.postBodyFilePath; }
    void setPostBodyFilePath(std::string path) { body_.postBodyFilePath = std::move(path); }
    // The file the body is written to while it is built; null when closed.
    std::FILE* postBodyWriteStream() const { return postBodyWriteStream_.get(); }
    const std::shared_ptr<HCInputStream>& postBodyReadStream() const { return postBodyReadStream_; }
    void setPostBodyReadStream(std::shared_ptr<HCInputStream> stream) { postBodyReadStream_ = std::move(stream); }
    bool didCreateTemporaryPostDataFile() const { return didCreateTemporaryPostDataFile_; }
    void setDidCreateTemporaryPostDataFile(bool v) { didCreateTemporaryPostDataFile_ = v; }
    bool shouldCompressRequestBody() const { return shouldCompressRequestBody_; }
    void setShouldCompressRequestBody(bool v) { shouldCompressRequestBody_ = v; }
    const pf::Data& compressedPostBody() const { return compressedPostBody_; }
    void setCompressedPostBody(pf::Data body) { compressedPostBody_ = std::move(body); }
    const std::string& compressedPostBodyFilePath() const { return compressedPostBodyFilePath_; }
    void setCompressedPostBodyFilePath(std::string path) { compressedPostBodyFilePath_ = std::move(path); }
    bool haveBuiltPostBody() const { return body_.haveBuiltPostBody; }
    void setHaveBuiltPostBody(bool v) { body_.haveBuiltPostBody = v; }

    // Request headers.
    const pf::Dictionary& requestHeaders() const { return requestHeaders_; }
    void setRequestHeaders(pf::Dictionary headers) { requestHeaders_ = std::move(headers); }
    bool haveBuiltRequestHeaders() const { return haveBuiltRequestHeaders_; }
    const std::string& userAgentString() const { return userAgentString_; }
    void setUserAgentString(std::string agent) { userAgentString_ = std::move(agent); }

    // Cookies.
    const std::vector<Cookie>& requestCookies() const { return requestCookies_; }
    void setRequestCookies(std::vector<Cookie> cookies) { requestCookies_ = std::move(cookies); }
    const std::vector<Cookie>& responseCookies() const { return response_.cookies; }
    void setResponseCookies(std::vector<Cookie> cookies) { response_.cookies = std::move(cookies); }
    bool useCookiePersistence() const { return options_.useCookiePersistence; }
    void setUseCookiePersistence(bool v) { options_.useCookiePersistence = v; }

    // Response.
    const pf::Dictionary& responseHeaders() const { return response_.headers; }
    void setResponseHeaders(pf::Dictionary headers) { response_.headers = std::move(headers); }
    std::int32_t responseStatusCode() const { return response_.statusCode; }
    void setResponseStatusCode(std::int32_t code) { response_.statusCode = code; }
    const std::string& responseStatusMessage() const { return response_.statusMessage; }
    void setResponseStatusMessage(std::string message) { response_.statusMessage = std::move(message); }
    const pf::Data& rawResponseData() const { return response_.rawData; }
    pf::Data& mutableRawResponseData() { return response_.rawData; }
    void setRawResponseData(pf::Data data) { response_.rawData = std::move(data); }
    std::uint64_t responseEncoding() const { return response_.encoding; }
    void setResponseEncoding(std::uint64_t encoding) {
        response_.encoding = encoding;
        response_.fallbackEncoding.reset();
    }
    std::uint64_t defaultResponseEncoding() const { return defaultResponseEncoding_; }
    void setDefaultResponseEncoding(std::uint64_t encoding) { defaultResponseEncoding_ = encoding; }
    bool allowCompressedResponse() const { return options_.allowCompressedResponse; }
    void setAllowCompressedResponse(bool v) { options_.allowCompressedResponse = v; }
    bool shouldWaitToInflateCompressedResponses() const { return shouldWaitToInflateCompressedResponses_; }
    void setShouldWaitToInflateCompressedResponses(bool v) { shouldWaitToInflateCompressedResponses_ = v; }
    const std::shared_ptr<HCDataDecompressor>& dataDecompressor() const { return response_.decompressor; }
    void setDataDecompressor(std::shared_ptr<HCDataDecompressor> d) { response_.decompressor = std::move(d); }
    std::uint64_t contentLength() const { return response_.contentLength; }
    void setContentLength(std::uint64_t v) { response_.contentLength = v; }
    std::uint64_t partialDownloadSize() const { return response_.partialDownloadSize; }
    void setPartialDownloadSize(std::uint64_t v) { response_.partialDownloadSize = v; }
    std::uint64_t totalBytesRead() const { return response_.totalBytesRead; }
    void setTotalBytesRead(std::uint64_t v) { response_.totalBytesRead = v; }
    std::uint64_t totalBytesSent() const { return response_.totalBytesSent; }
    void setTotalBytesSent(std::uint64_t v) { response_.totalBytesSent = v; }
    std::uint64_t lastBytesRead() const { return response_.lastBytesRead; }
    void setLastBytesRead(std::uint64_t v) { response_.lastBytesRead = v; }
    std::uint64_t lastBytesSent() const { return response_.lastBytesSent; }
    void setLastBytesSent(std::uint64_t v) { response_.lastBytesSent = v; }
    // No error (isError() false) until the request fails.
    const pf::Error& error() const { return error_; }
    void setError(pf::Error error) { error_ = std::move(error); }

    // Download to a file.
    const std::string& downloadDestinationPath() const { return downloadDestinationPath_; }
    void setDownloadDestinationPath(std::string path) { downloadDestinationPath_ = std::move(path); }
    const std::string& temporaryFileDownloadPath() const { return temporaryFileDownloadPath_; }
    void setTemporaryFileDownloadPath(std::string path) { temporaryFileDownloadPath_ = std::move(path); }
    const std::string& temporaryUncompressedDataDownloadPath() const { return temporaryUncompressedDataDownloadPath_; }
    void setTemporaryUncompressedDataDownloadPath(std::string p) { temporaryUncompressedDataDownloadPath_ = std::move(p); }
    bool allowResumeForFileDownloads() const { return allowResumeForFileDownloads_; }
    void setAllowResumeForFileDownloads(bool v) { allowResumeForFileDownloads_ = v; }

    // Run state.
    bool inProgress() const { return inProgress_; }
    bool complete() const { return complete_; }
    bool isSynchronous() const { return isSynchronous_; }
    bool downloadComplete() const { return downloadComplete_; }
    const std::string& runLoopMode() const { return runLoopMode_; }
    const std::shared_ptr<pf::Timer>& statusTimer() const { return statusTimer_; }
    // Clock seconds of the last transfer activity; nullopt when cleared.
    std::optional<double> lastActivityTime() const { return lastActivityTime_; }
    double timeOutSeconds() const { return options_.timeOutSeconds; }
    void setTimeOutSeconds(double seconds) { options_.timeOutSeconds = seconds; }
    std::int32_t numberOfTimesToRetryOnTimeout() const { return options_.numberOfTimesToRetryOnTimeout; }
    void setNumberOfTimesToRetryOnTimeout(std::int32_t n) { options_.numberOfTimesToRetryOnTimeout = n; }
    std::int32_t retryCount() const { return retryCount_; }
    bool willRetryRequest() const { return willRetryRequest_; }
    // The request this one prepares (the one a HEAD twin serves); null when
    // none or gone.
    std::shared_ptr<HCHTTPRequest> mainRequest() const { return mainRequest_.lock(); }

    // Connection.
    bool readStreamIsScheduled() const { return readStreamIsScheduled_; }
    bool shouldAttemptPersistentConnection() const { return options_.shouldAttemptPersistentConnection; }
    void setShouldAttemptPersistentConnection(bool v) { options_.shouldAttemptPersistentConnection = v; }
    double persistentConnectionTimeoutSeconds() const { return options_.persistentConnectionTimeoutSeconds; }
    void setPersistentConnectionTimeoutSeconds(double s) { options_.persistentConnectionTimeoutSeconds = s; }
    bool connectionCanBeReused() const { return connectionCanBeReused_; }
    bool validatesSecureCertificate() const { return options_.validatesSecureCertificate; }
    void setValidatesSecureCertificate(bool v) { options_.validatesSecureCertificate = v; }
    // The request connects at once but writes nothing before `gate` opens;
    // a refused gate ends it with the refusal, nothing of it sent.
    void setRequestGate(std::shared_ptr<pf::net::RequestGate> gate) { options_.requestGate = std::move(gate); }
    // The certificate and key this client presents to a server that asks.
    const std::optional<pf::net::TLSSettings::ClientIdentity>& clientCertificateIdentity() const {
        return options_.clientCertificateIdentity;
    }
    void setClientCertificateIdentity(std::optional<pf::net::TLSSettings::ClientIdentity> identity) {
        options_.clientCertificateIdentity = std::move(identity);
    }
    // PEM-encoded certificates sent after the client identity.
    const std::vector<pf::Data>& clientCertificates() const { return options_.clientCertificates; }
    void setClientCertificates(std::vector<pf::Data> certificates) { options_.clientCertificates = std::move(certificates); }

    // Redirects.
    bool shouldRedirect() const { return shouldRedirect_; }
    void setShouldRedirect(bool v) { shouldRedirect_ = v; }
    bool needsRedirect() const { return needsRedirect_; }
    std::int32_t redirectCount() const { return redirectCount_; }
    bool shouldUseRFC2616RedirectBehaviour() const { return shouldUseRFC2616RedirectBehaviour_; }
    void setShouldUseRFC2616RedirectBehaviour(bool v) { shouldUseRFC2616RedirectBehaviour_ = v; }

    // Authentication.
    const std::string& username() const { return authentication_.username; }
    void setUsername(std::string v) { authentication_.username = std::move(v); }
    const std::string& password() const { return authentication_.password; }
    void setPassword(std::string v) { authentication_.password = std::move(v); }
    const std::string& domain() const { return authentication_.domain; }
    void setDomain(std::string v) { authentication_.domain = std::move(v); }
    const std::string& authenticationScheme() const { return serverChallenge_.scheme; }
    void setAuthenticationScheme(std::string v) { serverChallenge_.scheme = std::move(v); }
    const std::string& authenticationRealm() const { return serverChallenge_.realm; }
    void setAuthenticationRealm(std::string v) { serverChallenge_.realm = std::move(v); }
    // The credentials applied on this request; null before any.
    const CredentialsRef& requestCredentials() const { return serverChallenge_.credentials; }
    std::int32_t authenticationRetryCount() const { return serverChallenge_.retryCount; }
    // 0 none, 1 the server, 2 the proxy.
    std::int32_t authenticationNeeded() const { return authenticationNeeded_; }
    bool shouldPresentCredentialsBeforeChallenge() const { return options_.shouldPresentCredentialsBeforeChallenge; }
    void setShouldPresentCredentialsBeforeChallenge(bool v) { options_.shouldPresentCredentialsBeforeChallenge = v; }
    bool shouldPresentAuthenticationDialog() const { return options_.shouldPresentAuthenticationDialog; }
    void setShouldPresentAuthenticationDialog(bool v) { options_.shouldPresentAuthenticationDialog = v; }
    bool useSessionPersistence() const { return options_.useSessionPersistence; }
    void setUseSessionPersistence(bool v) { options_.useSessionPersistence = v; }
    bool useKeychainPersistence() const { return options_.useKeychainPersistence; }
    void setUseKeychainPersistence(bool v) { options_.useKeychainPersistence = v; }

    // Proxy.
    const std::string& proxyHost() const { return proxy_.host; }
    void setProxyHost(std::string v) { proxy_.host = std::move(v); }
    // 0 for none.
    std::int32_t proxyPort() const { return proxy_.port; }
    void setProxyPort(std::int32_t v) { proxy_.port = v; }
    const std::string& proxyType() const { return proxy_.type; }
    // kProxyTypeHTTP (when empty), kProxyTypeHTTPS or kProxyTypeSOCKS.
    void setProxyType(std::string v) { proxy_.type = std::move(v); }
    const std::string& proxyUsername() const { return proxy_.username; }
    void setProxyUsername(std::string v) { proxy_.username = std::move(v); }
    const std::string& proxyPassword() const { return proxy_.password; }
    void setProxyPassword(std::string v) { proxy_.password = std::move(v); }
    const std::string& proxyDomain() const { return proxy_.domain; }
    void setProxyDomain(std::string v) { proxy_.domain = std::move(v); }
    const std::string& proxyAuthenticationScheme() const { return proxyChallenge_.scheme; }
    void setProxyAuthenticationScheme(std::string v) { proxyChallenge_.scheme = std::move(v); }
    const std::string& proxyAuthenticationRealm() const { return proxyChallenge_.realm; }
    void setProxyAuthenticationRealm(std::string v) { proxyChallenge_.realm = std::move(v); }
    const CredentialsRef& proxyCredentials() const { return proxyChallenge_.credentials; }
    std::int32_t proxyAuthenticationRetryCount() const { return proxyChallenge_.retryCount; }
    bool shouldPresentProxyAuthenticationDialog() const { return options_.shouldPresentProxyAuthenticationDialog; }
    void setShouldPresentProxyAuthenticationDialog(bool v) { options_.shouldPresentProxyAuthenticationDialog = v; }
    const URL& PACurl() const { return proxy_.PACurl; }
    void setPACurl(URL url) { proxy_.PACurl = std::move(url); }
    bool isPACFileRequest() const { return isPACFileRequest_; }
    const std::shared_ptr<HCHTTPRequest>& PACFileRequest() const { return PACFileRequest_; }
    const pf::Data& PACFileData() const { return PACFileData_; }

    // Progress.
    std::shared_ptr<HCProgressDelegate> uploadProgressDelegate() const { return progress_.uploadDelegate.lock(); }
    void setUploadProgressDelegate(std::weak_ptr<HCProgressDelegate> d) { progress_.uploadDelegate = std::move(d); }
    std::shared_ptr<HCProgressDelegate> downloadProgressDelegate() const { return progress_.downloadDelegate.lock(); }
    void setDownloadProgressDelegate(std::weak_ptr<HCProgressDelegate> d) { progress_.downloadDelegate = std::move(d); }
    bool showAccurateProgress() const { return progress_.showAccurateProgress; }
    void setShowAccurateProgress(bool v) { progress_.showAccurateProgress = v; }
    bool shouldResetUploadProgress() const { return progress_.shouldResetUploadProgress; }
    void setShouldResetUploadProgress(bool v) { progress_.shouldResetUploadProgress = v; }
    bool shouldResetDownloadProgress() const { return progress_.shouldResetDownloadProgress; }
    void setShouldResetDownloadProgress(bool v) { progress_.shouldResetDownloadProgress = v; }
    bool updatedProgress() const { return updatedProgress_; }
    bool haveExaminedHeaders() const { return haveExaminedHeaders_; }
    std::uint64_t uploadBufferSize() const { return uploadBufferSize_; }

    // Cache.
    const std::shared_ptr<HCCacheDelegate>& downloadCache() const { return downloadCache_; }
    void setDownloadCache(std::shared_ptr<HCCacheDelegate> cache) { downloadCache_ = std::move(cache); }
    std::int32_t cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(std::int32_t policy) { cachePolicy_ = policy; }
    std::int32_t cacheStoragePolicy() const { return cacheStoragePolicy_; }
    void setCacheStoragePolicy(std::int32_t policy) { cacheStoragePolicy_ = policy; }
    bool didUseCachedResponse() const { return didUseCachedResponse_; }
    double secondsToCache() const { return secondsToCache_; }
    void setSecondsToCache(double s) { secondsToCache_ = s; }

    // Reporting: the delegate's selectors.
    const std::string& didStartSelector() const { return didStartSelector_; }
    void setDidStartSelector(std::string s) { didStartSelector_ = std::move(s); }
    const std::string& didReceiveResponseHeadersSelector() const { return didReceiveResponseHeadersSelector_; }
    void setDidReceiveResponseHeadersSelector(std::string s) { didReceiveResponseHeadersSelector_ = std::move(s); }
    const std::string& willRedirectSelector() const { return willRedirectSelector_; }
    void setWillRedirectSelector(std::string s) { willRedirectSelector_ = std::move(s); }
    const std::string& didFinishSelector() const { return didFinishSelector_; }
    void setDidFinishSelector(std::string s) { didFinishSelector_ = std::move(s); }
    const std::string& didFailSelector() const { return didFailSelector_; }
    void setDidFailSelector(std::string s) { didFailSelector_ = std::move(s); }
    const std::string& didReceiveDataSelector() const { return didReceiveDataSelector_; }
    void setDidReceiveDataSelector(std::string s) { didReceiveDataSelector_ = std::move(s); }

    // Background continuation.
    bool shouldContinueWhenAppEntersBackground() const { return shouldContinueWhenAppEntersBackground_; }
    void setShouldContinueWhenAppEntersBackground(bool v) { shouldContinueWhenAppEntersBackground_ = v; }

    // Test seams: run state the request's own work sets, which tests set to
    // stage a request without running it. Nothing else calls these.
    void setComplete(bool v) { complete_ = v; }
    void setWillRetryRequest(bool v) { willRetryRequest_ = v; }
    void setAuthenticationNeeded(std::int32_t v) { authenticationNeeded_ = v; }

protected:
    ~HCHTTPRequestFields() = default;

    // Run-state setters: only the request's own work moves its run state.
    void setInProgress(bool v) { inProgress_ = v; }
    void setFinished(bool v) { finished_ = v; }
    void setCancelled(bool v) { cancelled_ = v; }
    void setSynchronous(bool v) { isSynchronous_ = v; }
    void setDownloadComplete(bool v) { downloadComplete_ = v; }
    void setRunLoopMode(std::string mode) { runLoopMode_ = std::move(mode); }
    void setLastActivityTime(std::optional<double> t) { lastActivityTime_ = t; }
    void setRetryCount(std::int32_t n) { retryCount_ = n; }
    void setRequestID(std::uint64_t id) { requestID_ = id; }
    void setMainRequest(std::weak_ptr<HCHTTPRequest> request) { mainRequest_ = std::move(request); }
    void setReadStreamIsScheduled(bool v) { readStreamIsScheduled_ = v; }
    void setConnectionCanBeReused(bool v) { connectionCanBeReused_ = v; }
    void setNeedsRedirect(bool v) { needsRedirect_ = v; }
    void setRedirectCount(std::int32_t n) { redirectCount_ = n; }
    void setAuthenticationRetryCount(std::int32_t n) { serverChallenge_.retryCount = n; }
    void setProxyAuthenticationRetryCount(std::int32_t n) { proxyChallenge_.retryCount = n; }
    void setUpdatedProgress(bool v) { updatedProgress_ = v; }
    void setHaveExaminedHeaders(bool v) { haveExaminedHeaders_ = v; }
    void setUploadBufferSize(std::uint64_t v) { uploadBufferSize_ = v; }
    void setPACFileRequest(std::shared_ptr<HCHTTPRequest> r) { PACFileRequest_ = std::move(r); }
    void setIsPACFileRequest(bool v) { isPACFileRequest_ = v; }
    void setRequestCredentials(CredentialsRef v) { serverChallenge_.credentials = std::move(v); }
    void setProxyCredentials(CredentialsRef v) { proxyChallenge_.credentials = std::move(v); }
    void setDidUseCachedResponse(bool v) { didUseCachedResponse_ = v; }
    void setHaveBuiltRequestHeaders(bool v) { haveBuiltRequestHeaders_ = v; }
    void setPACFileData(pf::Data data) { PACFileData_ = std::move(data); }

    struct FileCloser {
        void operator()(std::FILE* f) const {
            if (f) std::fclose(f);
        }
    };
    using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

    // Target.
    URL url_;
    URL originalURL_;
    URL redirectURL_;
    std::string requestMethod_ = "GET";
    std::uint64_t requestID_ = 0;
    std::int64_t tag_ = 0;
    pf::Dictionary userInfo_;

    // What a copy carries (see the class comment).
    Options options_;
    Authentication authentication_;
    Proxy proxy_;
    Body body_;
    Progress progress_;

    // The body as this request sends it.
    FileHandle postBodyWriteStream_;
    std::shared_ptr<HCInputStream> postBodyReadStream_;
    bool didCreateTemporaryPostDataFile_ = false;
    bool shouldCompressRequestBody_ = false;
    pf::Data compressedPostBody_;
    std::string compressedPostBodyFilePath_;

    // Request headers and cookies.
    pf::Dictionary requestHeaders_;
    bool haveBuiltRequestHeaders_ = false;
    std::string userAgentString_;
    std::vector<Cookie> requestCookies_;

    // Response.
    Response response_;
    std::uint64_t defaultResponseEncoding_ = kISOLatin1StringEncoding;
    bool shouldWaitToInflateCompressedResponses_ = true;
    std::uint64_t maximumResponseLength_ = kMaximumResponseLength;
    pf::Error error_;

    // Download to a file.
    std::string downloadDestinationPath_;
    std::string temporaryFileDownloadPath_;
    std::string temporaryUncompressedDataDownloadPath_;
    bool allowResumeForFileDownloads_ = false;
    FileHandle fileDownloadOutputStream_;
    FileHandle inflatedFileDownloadOutputStream_;

    // Run state. The four flags cross threads.
    std::atomic<bool> inProgress_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> complete_{false};
    std::atomic<bool> cancelled_{false};
    bool isSynchronous_ = false;
    bool downloadComplete_ = false;
    std::string runLoopMode_;
    std::shared_ptr<pf::Timer> statusTimer_;
    std::optional<double> lastActivityTime_;
    std::int32_t retryCount_ = 0;
    bool willRetryRequest_ = false;
    std::weak_ptr<HCHTTPRequest> mainRequest_;
    // Where the request runs, for cancel(). Set when it starts.
    mutable std::mutex loopMutex_;  // guards the two fields below
    std::weak_ptr<pf::RunLoop> requestLoop_;
    std::string requestLoopMode_;

    // Connection.
    std::optional<pf::net::HTTPMessage> requestMessage_;
    std::shared_ptr<pf::net::HTTPReadStream> readStream_;
    std::shared_ptr<pf::RunLoop> streamLoop_;  // where readStream_ is scheduled
    HCConnectionPool::Slot connectionInfo_;    // under the pool's lock
    bool readStreamIsScheduled_ = false;
    bool connectionCanBeReused_ = false;

    // Redirects.
    bool shouldRedirect_ = true;
    bool needsRedirect_ = false;
    std::int32_t redirectCount_ = 0;
    bool shouldUseRFC2616RedirectBehaviour_ = false;

    // Challenges, and the proxy script.
    Challenge serverChallenge_;
    Challenge proxyChallenge_;
    std::int32_t authenticationNeeded_ = 0;
    bool isPACFileRequest_ = false;
    std::shared_ptr<HCHTTPRequest> PACFileRequest_;
    pf::Data PACFileData_;

    // Progress of this run.
    bool updatedProgress_ = false;
    bool haveExaminedHeaders_ = false;
    std::uint64_t uploadBufferSize_ = 0;

    // Cache.
    std::shared_ptr<HCCacheDelegate> downloadCache_;
    std::int32_t cachePolicy_ = 0;
    std::int32_t cacheStoragePolicy_ = 0;
    bool didUseCachedResponse_ = false;
    double secondsToCache_ = 0;

    // Reporting.
    std::string didStartSelector_ = "requestStarted:";
    std::string didReceiveResponseHeadersSelector_ = "request:didReceiveResponseHeaders:";
    std::string willRedirectSelector_ = "request:willRedirectToURL:";
    std::string didFinishSelector_ = "requestFinished:";
    std::string didFailSelector_ = "requestFailed:";
    std::string didReceiveDataSelector_ = "request:didReceiveData:";

    // Background continuation.
    bool shouldContinueWhenAppEntersBackground_ = false;
};
