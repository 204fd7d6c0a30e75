#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/HCError.h"
#include "http/HCOperation.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/net/Cookie.h"
#include "platform/net/HTTPMessage.h"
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

class HCAuthenticationDialogPresenter;
class HCCacheDelegate;
class HCDataDecompressor;
class HCHTTPRequestDelegate;
class HCInputStream;
class HCOperationQueue;
class HCProgressDelegate;

// The private run-loop mode in which a synchronous request spins its
// caller's loop: only the request's own work is served meanwhile.
inline constexpr const char* kHCHTTPRequestRunLoopMode = "HCHTTPRequestRunLoopMode";

// One HTTP/1.1 request and its response: what goes out (target, method,
// headers, body, credentials, options), what comes back (status, headers,
// cookies, body, error) and the run state in between.
//
// Running. startAsynchronous() hands the request to the shared queue, which
// runs at most 4 at once; each runs on the one network thread, in its run
// loop. startSynchronous() runs the request on the calling thread, spinning
// that thread's loop in kHCHTTPRequestRunLoopMode until the request is
// complete. cancel() is carried out on the thread and loop that run the
// request, and reports the failure "The request was cancelled" once.
//
// Reporting. Every event (started, headers received, redirected, finished,
// failed, data received) is reported on the main thread: first to the
// delegate (by the selector named in the request's field, when the delegate
// answers it), then to the event's block, then to the queue. Blocks are
// always destroyed on the main thread.
//
// The wire. main() builds the body, the message and its headers (cookies,
// user agent, "Accept-Encoding: gzip", credentials) and settles the proxy;
// startRequest() sends it over a pf::net::HTTPReadStream scheduled on the
// running thread's loop, sharing idle connections through a pool of records
// (never for "POST" and "PUT"), and a status timer of 0.25 s checks the
// idle time-out (10 s by default; 1.5 times that while a body may still sit
// in the send buffer). The reply's events store the body (at most
// maximumResponseLength() bytes), follow redirects (at most 5), answer 401
// and 407 challenges from the request's and the session's credentials, and
// retry once on a new connection only a request that went out on a reused
// connection, got no byte back and is idempotent: a request is never sent
// twice by this class otherwise. Credentials go only to the scheme, host and
// port they were given for.
//
// Ownership: requests are owned through std::shared_ptr (they keep
// themselves alive while they run). The delegate, the queue, the progress
// delegates and the main request are not kept alive by the request.
//
// Thread safety: set a request up on one thread before starting it; while it
// runs, its fields belong to the thread that runs it, and the main thread
// reads them inside the reports. The accessors of url, requestMethod,
// delegate and queue take cancelledLock, so they are safe from any thread;
// the run-state flags are atomic. Class operations are safe from any thread.
class HCHTTPRequest : public HCOperation {
public:
    // An absolute URL; an empty one (no scheme) stands for none.
    using URL = pf::net::URL;
    using Cookie = pf::net::Cookie;

    // A user's name and password, and the account domain for schemes that
    // need one. Shared and compared by identity, as the session stores keep
    // them. Never logged.
    struct Credentials {
        std::string username;
        std::string password;
        std::string domain;
    };
    using CredentialsRef = std::shared_ptr<const Credentials>;

    // One remembered credential of the session stores (in memory only).
    struct SessionCredentials {
        CredentialsRef credentials;
        URL url;          // a server's entry: the URL the credentials worked for
        std::string host; // a proxy's entry: the proxy host and port
        int port = 0;
        std::string authenticationScheme;  // "Basic", "Digest"
        // The challenge's object; null for credentials sent before any challenge.
        std::shared_ptr<pf::net::HTTPAuthentication> authentication;
        std::string authenticationRealm;
    };

    // One record of the pool of persistent connections. Streams that carry
    // the same id share one connection (the network layer keeps it idle in
    // between).
    struct ConnectionInfo {
        std::uint64_t id = 0;  // from 1
        std::string host;
        int port = 0;  // the URL's port; 0 when it names none
        std::string scheme;
        std::optional<std::uint64_t> request;  // the requestID using it; none while idle
        std::optional<double> expires;         // clock time after which an idle record goes
    };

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

    static constexpr int kSharedQueueConcurrency = 4;
    static constexpr double kInitialDefaultTimeOutSeconds = 10.0;

    using Block = std::function<void()>;
    using HeadersBlock = std::function<void(const pf::Dictionary& headers)>;
    // Bytes moved now, and the whole expected.
    using ProgressBlock = std::function<void(long long size, unsigned long long total)>;
    using SizeBlock = std::function<void(long long size)>;
    using DataBlock = std::function<void(const pf::Data& data)>;

    // A request with every default (method "GET", the class's time-out, ...).
    explicit HCHTTPRequest(URL url);
    // The same for a URL's text; text that is no URL gives a request without
    // one, which fails with "Unable to create request (bad url?)".
    explicit HCHTTPRequest(std::string_view urlText);
    ~HCHTTPRequest() override;

    // The URL `text` holds; empty when it holds none.
    static URL URLWithString(std::string_view text);

    static std::shared_ptr<HCHTTPRequest> requestWithURL(URL url);
    static std::shared_ptr<HCHTTPRequest> requestWithURL(std::string_view urlText);
    static std::shared_ptr<HCHTTPRequest> requestWithURL_usingCache(URL url, std::shared_ptr<HCCacheDelegate> cache);
    static std::shared_ptr<HCHTTPRequest> requestWithURL_usingCache_andCachePolicy(
        URL url, std::shared_ptr<HCCacheDelegate> cache, int policy);

    // A new request of the same class for the same URL, with what a retry
    // of the request needs: method, body, headers, credentials, options.
    virtual std::shared_ptr<HCHTTPRequest> copyWithZone() const;
    // A "HEAD" twin for the same URL that serves this request as its
    // preparatory request (its mainRequest).
    std::shared_ptr<HCHTTPRequest> HEADRequest() const;

    // --- Running ------------------------------------------------------------

    // Adds the request to the shared queue.
    void startAsynchronous();
    // Runs the request on the calling thread and returns once it is complete
    // (at once when it is cancelled or complete already); error() and the
    // response are then final. The reports still go to the main thread, so
    // from another thread this may return before the blocks have run.
    void startSynchronous();
    // Called by the queue: runs the request on the network thread.
    void start() override;
    bool isConcurrent() const override { return true; }
    bool isExecuting() const override { return inProgress_; }
    bool isFinished() const override { return finished_; }
    bool isCancelled() const override { return cancelled_; }
    // Ends a running request with error 4 on the thread that runs it; does
    // nothing to a request that is complete or cancelled already.
    void cancel() override;
    // Forgets the delegate, queue, progress delegates and blocks, then
    // cancels.
    void clearDelegatesAndCancel();

    // --- Class-wide state ---------------------------------------------------

    // The queue of asynchronous requests, 4 at a time.
    static std::shared_ptr<HCOperationQueue> sharedQueue();
    static double defaultTimeOutSeconds();
    // Affects requests made afterwards.
    static void setDefaultTimeOutSeconds(double seconds);
    static std::shared_ptr<HCCacheDelegate> defaultCache();
    static void setDefaultCache(std::shared_ptr<HCCacheDelegate> cache);
    // "Name version (model; system version; locale)", made once from the
    // bundle and the device; empty when the bundle has no name.
    static std::string defaultUserAgentString();
    static void setDefaultUserAgentString(std::string agent);
    // The same text made from a bundle's info dictionary.
    static std::string defaultUserAgentStringForBundleInfo(const pf::Value& info);

    // The loop of the network thread, started on first use.
    static std::shared_ptr<pf::RunLoop> threadForRequest();
    // Ends the network thread (a later request starts a new one). For the
    // end of a test run, so that nothing is left running; the program keeps
    // the thread for its whole life.
    static void stopNetworkThread();

    // --- Class utilities ----------------------------------------------------

    // nullopt when nothing is at `path`; else the type the system's registry
    // (/etc/mime.types) gives its extension, or "application/octet-stream".
    static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
    // Standard Base64 with padding and no line breaks.
    static std::string base64forData(const pf::Data& data);
    static bool isMultitaskingSupported();
    // True when nothing is at `path` or it was removed; else false with
    // error 8 "Failed to delete file at path '...'".
    static bool removeFileAtPath(const std::string& path, pf::Error* error);
    // "Sun, 06 Nov 1994 08:49:37 GMT", also without the weekday or the
    // seconds; nullopt for anything else.
    static std::optional<pf::Date> dateFromRFC1123String(const std::string& text);
    // When a response stops being fresh: now + `maxAge` when it is not 0,
    // else by "Cache-Control" max-age, else by "Expires"; nullopt when none.
    static std::optional<pf::Date> expiryDateForRequest(const HCHTTPRequest& request, double maxAge);

    // --- Network activity ---------------------------------------------------

    static bool isNetworkInUse();
    static void setShouldUpdateNetworkActivityIndicator(bool update);
    static void showNetworkActivityIndicator();
    static void hideNetworkActivityIndicator();
    // Main thread: hides the indicator half a second later unless the
    // network is in use again by then.
    static void hideNetworkActivityIndicatorAfterDelay();
    static void hideNetworkActivityIndicatorIfNeeeded();

    // --- Bandwidth ----------------------------------------------------------

    static bool isBandwidthThrottled();
    static std::uint64_t maxBandwidthPerSecond();
    // 0 switches the limit off.
    static void setMaxBandwidthPerSecond(std::uint64_t bytes);
    static void incrementBandwidthUsedInLastSecond(std::uint64_t bytes);
    static std::uint64_t averageBandwidthUsedPerSecond();
    static void measureBandwidthUsage();
    static std::uint64_t maxUploadReadLength();
    // On: a limit of 14800 bytes per second while on the mobile data
    // network. Off: no limit at all.
    static void setShouldThrottleBandwidthForWWAN(bool throttle);
    static void throttleBandwidthForWWANUsingLimit(std::uint64_t bytes);
    static void registerForNetworkReachabilityNotifications();
    static void unsubscribeFromNetworkReachabilityNotifications();
    static bool isNetworkReachableViaWWAN();
    static void reachabilityChanged();
    // Puts the transfer to sleep while the bandwidth limit is spent, and
    // wakes it when the wake-up time has passed.
    void performThrottling();

    // --- Progress -----------------------------------------------------------

    void updateProgressIndicators();
    void updateUploadProgress();
    void updateDownloadProgress();
    void incrementUploadSizeBy(long long bytes);
    void incrementDownloadSizeBy(long long bytes);
    void removeUploadProgressSoFar();
    // Sets `indicator` to progress/total on the main thread.
    static void updateProgressIndicator(const std::weak_ptr<HCProgressDelegate>& indicator,
                                        unsigned long long progress, unsigned long long total);
    // Tells `target` the byte `amount` through `selector` on the main thread,
    // when it answers that selector.
    static void performSelector(const std::string& selector, const std::shared_ptr<HCProgressDelegate>& target,
                                const std::shared_ptr<HCHTTPRequest>& request, long long amount);

    // --- Temporary files ----------------------------------------------------

    // Each removes the file its path field names (when set), fails the
    // request with the removal error when that fails, and clears the field.
    bool removeTemporaryDownloadFile();
    bool removeTemporaryUncompressedDownloadFile();
    bool removeTemporaryUploadFile();
    bool removeTemporaryCompressedUploadFile();

    // --- Reporting (the transport calls these on the request's thread) -----

    void requestStarted();
    void requestReceivedResponseHeaders(const pf::Dictionary& headers);
    void requestRedirected();
    void requestWillRedirectToURL(const URL& newURL);
    // Reports the end on the main thread.
    void requestFinished();
    void passOnReceivedData(const pf::Data& data);
    // Sets error() once and reports the failure on the main thread (on the
    // main request when there is one); marks a running request finished.
    void failWithError(const pf::Error& error);
    void markAsFinished();
    // Calls a copy of `block` on the main thread (at once when already there).
    static void performBlockOnMainThread(const Block& block);
    void releaseBlocksOnMainThread();

    // --- Building the request (on the thread that runs it) ------------------

    // Measures the body (compressing it when asked), turns a "GET", "DELETE"
    // or "HEAD" with a body into "POST" and sets "Content-Length". Once per
    // request; subclasses that make a body build it first, then call this.
    virtual void buildPostBody();
    // Gets the body ready to take bytes: a temporary file when the body
    // streams from disk, else an empty buffer.
    void setupPostBody();
    void appendPostData(const pf::Data& data);
    // Appends the file's bytes; false (the request failed) when it cannot be read.
    bool appendPostDataFromFile(const std::string& path);
    // Sets (or replaces) one request header.
    void addRequestHeader(const std::string& name, const std::string& value);
    // Cookies, user agent, "Accept-Encoding", "Content-Encoding" and
    // "Range"; once per request until a redirect rebuilds them.
    void buildRequestHeaders();
    void applyCookieHeader();
    // Credentials before any challenge: the request's own Basic ones (to the
    // origin they were given for only), else the session's for this server,
    // and the session's for the proxy.
    void applyAuthorizationHeader();
    // Drops idle pool records whose time has come, closing their connections.
    static void expirePersistentConnections();
    // The pool's records (a copy), for inspection.
    static std::vector<ConnectionInfo> persistentConnections();
    // The id of the request's pool record; 0 when it has none.
    std::uint64_t connectionID() const;

    // --- The response --------------------------------------------------------

    // The body: inflated when "Content-Encoding" names gzip (and inflating
    // is deferred, the default), else the raw bytes. nullopt when no bytes
    // were kept (a download to a file, data handed to a delegate) or the
    // body does not inflate within maximumResponseLength() (such a reply
    // failed the request with the compression error when it ended).
    std::optional<pf::Data> responseData() const;
    // responseData() decoded in responseEncoding() (an empty body is empty
    // text); nullopt when no bytes were kept, no reply came, or the bytes are
    // not valid text in that encoding.
    std::optional<std::string> responseString() const;
    bool isResponseCompressed() const;
    // The MIME type and the encoding of a "Content-Type" value; the encoding
    // stays unset for a charset this layer does not know.
    static void parseMimeType(const std::string& contentType, std::string* mimeType,
                              std::optional<std::uint64_t>* encoding);
    // Continues a redirect that the delegate or queue confirmed.
    void redirectToURL(const URL& url);
    // The most body bytes kept in memory, raw or inflated; a larger response
    // fails the request (a body that inflates past it with the compression
    // error).
    std::uint64_t maximumResponseLength() const { return maximumResponseLength_; }
    void setMaximumResponseLength(std::uint64_t bytes) { maximumResponseLength_ = bytes; }

    // --- Authentication --------------------------------------------------------

    // "Authorization: Basic ..." for the pair; the scheme becomes "Basic".
    void addBasicAuthenticationHeaderWithUsername(const std::string& username, const std::string& password);
    // Credentials for the current challenge: from the URL, else the request's
    // own (only while the URL is on the origin they were given for), else
    // (with keychain persistence) the platform's stored ones. Null when none.
    CredentialsRef findCredentials() const;
    CredentialsRef findProxyCredentials() const;
    // Applies `credentials` to the message through the challenge's object;
    // remembers them in the session store on success.
    bool applyCredentials(const CredentialsRef& credentials);
    bool applyProxyCredentials(const CredentialsRef& credentials);
    std::optional<SessionCredentials> findSessionAuthenticationCredentials() const;
    std::optional<SessionCredentials> findSessionProxyAuthenticationCredentials() const;
    // The answers of a delegate or dialog that was asked: run again with the
    // credentials now set, or fail with "Authentication needed". Any thread;
    // the work happens on the request's own.
    void retryUsingSuppliedCredentials();
    void cancelAuthentication();

    static std::vector<SessionCredentials> sessionCredentialsStore();
    static std::vector<SessionCredentials> sessionProxyCredentialsStore();
    // Replaces any entry holding the same credentials object, then appends.
    static void storeAuthenticationCredentialsInSessionStore(SessionCredentials entry);
    static void storeProxyAuthenticationCredentialsInSessionStore(SessionCredentials entry);
    static void removeAuthenticationCredentialsFromSessionStore(const CredentialsRef& credentials);
    static void removeProxyAuthenticationCredentialsFromSessionStore(const CredentialsRef& credentials);
    // Forgets the session's server credentials and cookies and the default
    // cache's session responses.
    static void clearSession();

    // Credentials in the platform's credential storage (in memory for the
    // process; used only with keychain persistence, which stays off).
    static void saveCredentials(const Credentials& credentials, const std::string& host, int port,
                                const std::string& protocol, const std::string& realm);
    static void saveCredentials_forProxy(const Credentials& credentials, const std::string& host, int port,
                                         const std::string& realm);
    static CredentialsRef savedCredentialsForHost(const std::string& host, int port, const std::string& protocol,
                                                  const std::string& realm);
    static CredentialsRef savedCredentialsForProxy(const std::string& host, int port, const std::string& protocol,
                                                   const std::string& realm);
    static void removeCredentialsForHost(const std::string& host, int port, const std::string& protocol,
                                         const std::string& realm);
    static void removeCredentialsForProxy(const std::string& host, int port, const std::string& realm);

    // The dialog that asks the user: the login dialog (HCAuthenticationDialog)
    // until another, or none (null), is set.
    static void setAuthenticationDialogPresenter(std::shared_ptr<HCAuthenticationDialogPresenter> presenter);
    static std::shared_ptr<HCAuthenticationDialogPresenter> authenticationDialogPresenter();

    // --- Cookies -------------------------------------------------------------

    // The cookies received during this session.
    static std::vector<Cookie> sessionCookies();
    // Deletes the current session cookies from the shared store, then keeps `cookies`.
    static void setSessionCookies(std::vector<Cookie> cookies);
    // Replaces a session cookie of the same domain, path and name.
    static void addSessionCookie(const Cookie& cookie);

    // --- Fields -------------------------------------------------------------

    // Target.
    URL url() const;
    // A different URL drops the redirect target, the authentication objects
    // and the message.
    void setURL(URL url);
    const URL& originalURL() const { return originalURL_; }
    void setOriginalURL(URL url) { originalURL_ = std::move(url); }
    const URL& redirectURL() const { return redirectURL_; }
    void setRedirectURL(URL url) { redirectURL_ = std::move(url); }
    std::string requestMethod() const;
    // Switching to "POST" or "PUT", or any switch while a body is set, turns
    // connection reuse off.
    void setRequestMethod(std::string method);
    bool useHTTPVersionOne() const { return useHTTPVersionOne_; }
    void setUseHTTPVersionOne(bool v) { useHTTPVersionOne_ = v; }
    std::uint64_t requestID() const { return requestID_; }  // 0 until the first connection
    void setRequestID(std::uint64_t id) { requestID_ = id; }
    std::int64_t tag() const { return tag_; }
    void setTag(std::int64_t tag) { tag_ = tag; }
    const pf::Dictionary& userInfo() const { return userInfo_; }
    void setUserInfo(pf::Dictionary info) { userInfo_ = std::move(info); }

    // Body.
    const pf::Data& postBody() const { return *postBody_; }
    void setPostBody(pf::Data body) { postBody_ = std::make_shared<pf::Data>(std::move(body)); }
    std::uint64_t postLength() const { return postLength_; }
    void setPostLength(std::uint64_t length) { postLength_ = length; }
    bool shouldStreamPostDataFromDisk() const { return shouldStreamPostDataFromDisk_; }
    void setShouldStreamPostDataFromDisk(bool v) { shouldStreamPostDataFromDisk_ = v; }
    const std::string& postBodyFilePath() const { return postBodyFilePath_; }
    void setPostBodyFilePath(std::string path) { postBodyFilePath_ = std::move(path); }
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
    bool haveBuiltPostBody() const { return haveBuiltPostBody_; }
    void setHaveBuiltPostBody(bool v) { haveBuiltPostBody_ = v; }

    // Request headers.
    const pf::Dictionary& requestHeaders() const { return requestHeaders_; }
    void setRequestHeaders(pf::Dictionary headers) { requestHeaders_ = std::move(headers); }
    bool haveBuiltRequestHeaders() const { return haveBuiltRequestHeaders_; }
    void setHaveBuiltRequestHeaders(bool v) { haveBuiltRequestHeaders_ = v; }
    const std::string& userAgentString() const { return userAgentString_; }
    void setUserAgentString(std::string agent) { userAgentString_ = std::move(agent); }

    // Cookies.
    const std::vector<Cookie>& requestCookies() const { return requestCookies_; }
    void setRequestCookies(std::vector<Cookie> cookies) { requestCookies_ = std::move(cookies); }
    const std::vector<Cookie>& responseCookies() const { return responseCookies_; }
    void setResponseCookies(std::vector<Cookie> cookies) { responseCookies_ = std::move(cookies); }
    bool useCookiePersistence() const { return useCookiePersistence_; }
    void setUseCookiePersistence(bool v) { useCookiePersistence_ = v; }

    // Response.
    const pf::Dictionary& responseHeaders() const { return responseHeaders_; }
    void setResponseHeaders(pf::Dictionary headers) { responseHeaders_ = std::move(headers); }
    std::int32_t responseStatusCode() const { return responseStatusCode_; }
    void setResponseStatusCode(std::int32_t code) { responseStatusCode_ = code; }
    const std::string& responseStatusMessage() const { return responseStatusMessage_; }
    void setResponseStatusMessage(std::string message) { responseStatusMessage_ = std::move(message); }
    const pf::Data& rawResponseData() const { return rawResponseData_; }
    pf::Data& mutableRawResponseData() { return rawResponseData_; }
    void setRawResponseData(pf::Data data) { rawResponseData_ = std::move(data); }
    std::uint64_t responseEncoding() const { return responseEncoding_; }
    void setResponseEncoding(std::uint64_t encoding) { responseEncoding_ = encoding; }
    std::uint64_t defaultResponseEncoding() const { return defaultResponseEncoding_; }
    void setDefaultResponseEncoding(std::uint64_t encoding) { defaultResponseEncoding_ = encoding; }
    bool allowCompressedResponse() const { return allowCompressedResponse_; }
    void setAllowCompressedResponse(bool v) { allowCompressedResponse_ = v; }
    bool shouldWaitToInflateCompressedResponses() const { return shouldWaitToInflateCompressedResponses_; }
    void setShouldWaitToInflateCompressedResponses(bool v) { shouldWaitToInflateCompressedResponses_ = v; }
    const std::shared_ptr<HCDataDecompressor>& dataDecompressor() const { return dataDecompressor_; }
    void setDataDecompressor(std::shared_ptr<HCDataDecompressor> d) { dataDecompressor_ = std::move(d); }
    std::uint64_t contentLength() const { return contentLength_; }
    void setContentLength(std::uint64_t v) { contentLength_ = v; }
    std::uint64_t partialDownloadSize() const { return partialDownloadSize_; }
    void setPartialDownloadSize(std::uint64_t v) { partialDownloadSize_ = v; }
    std::uint64_t totalBytesRead() const { return totalBytesRead_; }
    void setTotalBytesRead(std::uint64_t v) { totalBytesRead_ = v; }
    std::uint64_t totalBytesSent() const { return totalBytesSent_; }
    void setTotalBytesSent(std::uint64_t v) { totalBytesSent_ = v; }
    std::uint64_t lastBytesRead() const { return lastBytesRead_; }
    void setLastBytesRead(std::uint64_t v) { lastBytesRead_ = v; }
    std::uint64_t lastBytesSent() const { return lastBytesSent_; }
    void setLastBytesSent(std::uint64_t v) { lastBytesSent_ = v; }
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
    void setInProgress(bool v) { inProgress_ = v; }
    void setFinished(bool v) { finished_ = v; }
    bool complete() const { return complete_; }
    void setComplete(bool v) { complete_ = v; }
    void setCancelled(bool v) { cancelled_ = v; }
    bool isSynchronous() const { return isSynchronous_; }
    void setSynchronous(bool v) { isSynchronous_ = v; }
    bool downloadComplete() const { return downloadComplete_; }
    void setDownloadComplete(bool v) { downloadComplete_ = v; }
    const std::string& runLoopMode() const { return runLoopMode_; }
    void setRunLoopMode(std::string mode) { runLoopMode_ = std::move(mode); }
    const std::shared_ptr<pf::Timer>& statusTimer() const { return statusTimer_; }
    // Invalidates the timer it replaces.
    void setStatusTimer(std::shared_ptr<pf::Timer> timer);
    // Clock seconds of the last transfer activity; nullopt when cleared.
    std::optional<double> lastActivityTime() const { return lastActivityTime_; }
    void setLastActivityTime(std::optional<double> t) { lastActivityTime_ = t; }
    double timeOutSeconds() const { return timeOutSeconds_; }
    void setTimeOutSeconds(double seconds) { timeOutSeconds_ = seconds; }
    std::int32_t numberOfTimesToRetryOnTimeout() const { return numberOfTimesToRetryOnTimeout_; }
    void setNumberOfTimesToRetryOnTimeout(std::int32_t n) { numberOfTimesToRetryOnTimeout_ = n; }
    std::int32_t retryCount() const { return retryCount_; }
    void setRetryCount(std::int32_t n) { retryCount_ = n; }
    bool willRetryRequest() const { return willRetryRequest_; }
    void setWillRetryRequest(bool v) { willRetryRequest_ = v; }
    // Held for the whole of each step of the request's work and for the
    // accessors of url, requestMethod, delegate and queue.
    std::recursive_mutex& cancelledLock() const { return cancelledLock_; }
    // The request this one prepares (the one a HEAD twin serves); null when
    // none or gone.
    std::shared_ptr<HCHTTPRequest> mainRequest() const { return mainRequest_.lock(); }
    void setMainRequest(std::weak_ptr<HCHTTPRequest> request) { mainRequest_ = std::move(request); }
    std::shared_ptr<HCHTTPRequestDelegate> queue() const;
    void setQueue(std::weak_ptr<HCHTTPRequestDelegate> queue);
    std::shared_ptr<HCHTTPRequestDelegate> delegate() const;
    void setDelegate(std::weak_ptr<HCHTTPRequestDelegate> delegate);

    // Connection.
    bool readStreamIsScheduled() const { return readStreamIsScheduled_; }
    void setReadStreamIsScheduled(bool v) { readStreamIsScheduled_ = v; }
    bool shouldAttemptPersistentConnection() const { return shouldAttemptPersistentConnection_; }
    void setShouldAttemptPersistentConnection(bool v) { shouldAttemptPersistentConnection_ = v; }
    double persistentConnectionTimeoutSeconds() const { return persistentConnectionTimeoutSeconds_; }
    void setPersistentConnectionTimeoutSeconds(double s) { persistentConnectionTimeoutSeconds_ = s; }
    bool connectionCanBeReused() const { return connectionCanBeReused_; }
    void setConnectionCanBeReused(bool v) { connectionCanBeReused_ = v; }
    bool validatesSecureCertificate() const { return validatesSecureCertificate_; }
    void setValidatesSecureCertificate(bool v) { validatesSecureCertificate_ = v; }
    // The certificate and key this client presents to a server that asks.
    const std::optional<pf::net::TLSSettings::ClientIdentity>& clientCertificateIdentity() const {
        return clientCertificateIdentity_;
    }
    void setClientCertificateIdentity(std::optional<pf::net::TLSSettings::ClientIdentity> identity) {
        clientCertificateIdentity_ = std::move(identity);
    }
    // PEM-encoded certificates sent after the client identity.
    const std::vector<pf::Data>& clientCertificates() const { return clientCertificates_; }
    void setClientCertificates(std::vector<pf::Data> certificates) { clientCertificates_ = std::move(certificates); }

    // Redirects.
    bool shouldRedirect() const { return shouldRedirect_; }
    void setShouldRedirect(bool v) { shouldRedirect_ = v; }
    bool needsRedirect() const { return needsRedirect_; }
    void setNeedsRedirect(bool v) { needsRedirect_ = v; }
    std::int32_t redirectCount() const { return redirectCount_; }
    void setRedirectCount(std::int32_t n) { redirectCount_ = n; }
    bool shouldUseRFC2616RedirectBehaviour() const { return shouldUseRFC2616RedirectBehaviour_; }
    void setShouldUseRFC2616RedirectBehaviour(bool v) { shouldUseRFC2616RedirectBehaviour_ = v; }

    // Authentication.
    const std::string& username() const { return username_; }
    void setUsername(std::string v) { username_ = std::move(v); }
    const std::string& password() const { return password_; }
    void setPassword(std::string v) { password_ = std::move(v); }
    const std::string& domain() const { return domain_; }
    void setDomain(std::string v) { domain_ = std::move(v); }
    const std::string& authenticationScheme() const { return authenticationScheme_; }
    void setAuthenticationScheme(std::string v) { authenticationScheme_ = std::move(v); }
    const std::string& authenticationRealm() const { return authenticationRealm_; }
    void setAuthenticationRealm(std::string v) { authenticationRealm_ = std::move(v); }
    // The credentials applied on this request; null before any.
    const CredentialsRef& requestCredentials() const { return requestCredentials_; }
    void setRequestCredentials(CredentialsRef v) { requestCredentials_ = std::move(v); }
    std::int32_t authenticationRetryCount() const { return authenticationRetryCount_; }
    void setAuthenticationRetryCount(std::int32_t n) { authenticationRetryCount_ = n; }
    // 0 none, 1 the server, 2 the proxy.
    std::int32_t authenticationNeeded() const { return authenticationNeeded_; }
    void setAuthenticationNeeded(std::int32_t v) { authenticationNeeded_ = v; }
    bool shouldPresentCredentialsBeforeChallenge() const { return shouldPresentCredentialsBeforeChallenge_; }
    void setShouldPresentCredentialsBeforeChallenge(bool v) { shouldPresentCredentialsBeforeChallenge_ = v; }
    bool shouldPresentAuthenticationDialog() const { return shouldPresentAuthenticationDialog_; }
    void setShouldPresentAuthenticationDialog(bool v) { shouldPresentAuthenticationDialog_ = v; }
    bool useSessionPersistence() const { return useSessionPersistence_; }
    void setUseSessionPersistence(bool v) { useSessionPersistence_ = v; }
    bool useKeychainPersistence() const { return useKeychainPersistence_; }
    void setUseKeychainPersistence(bool v) { useKeychainPersistence_ = v; }

    // Proxy.
    const std::string& proxyHost() const { return proxyHost_; }
    void setProxyHost(std::string v) { proxyHost_ = std::move(v); }
    // 0 for none.
    std::int32_t proxyPort() const { return proxyPort_; }
    void setProxyPort(std::int32_t v) { proxyPort_ = v; }
    const std::string& proxyType() const { return proxyType_; }
    // kProxyTypeHTTP (when empty), kProxyTypeHTTPS or kProxyTypeSOCKS.
    void setProxyType(std::string v) { proxyType_ = std::move(v); }
    const std::string& proxyUsername() const { return proxyUsername_; }
    void setProxyUsername(std::string v) { proxyUsername_ = std::move(v); }
    const std::string& proxyPassword() const { return proxyPassword_; }
    void setProxyPassword(std::string v) { proxyPassword_ = std::move(v); }
    const std::string& proxyDomain() const { return proxyDomain_; }
    void setProxyDomain(std::string v) { proxyDomain_ = std::move(v); }
    const std::string& proxyAuthenticationScheme() const { return proxyAuthenticationScheme_; }
    void setProxyAuthenticationScheme(std::string v) { proxyAuthenticationScheme_ = std::move(v); }
    const std::string& proxyAuthenticationRealm() const { return proxyAuthenticationRealm_; }
    void setProxyAuthenticationRealm(std::string v) { proxyAuthenticationRealm_ = std::move(v); }
    const CredentialsRef& proxyCredentials() const { return proxyCredentials_; }
    void setProxyCredentials(CredentialsRef v) { proxyCredentials_ = std::move(v); }
    std::int32_t proxyAuthenticationRetryCount() const { return proxyAuthenticationRetryCount_; }
    void setProxyAuthenticationRetryCount(std::int32_t n) { proxyAuthenticationRetryCount_ = n; }
    bool shouldPresentProxyAuthenticationDialog() const { return shouldPresentProxyAuthenticationDialog_; }
    void setShouldPresentProxyAuthenticationDialog(bool v) { shouldPresentProxyAuthenticationDialog_ = v; }
    const URL& PACurl() const { return PACurl_; }
    void setPACurl(URL url) { PACurl_ = std::move(url); }
    bool isPACFileRequest() const { return isPACFileRequest_; }
    void setIsPACFileRequest(bool v) { isPACFileRequest_ = v; }
    const std::shared_ptr<HCHTTPRequest>& PACFileRequest() const { return PACFileRequest_; }
    void setPACFileRequest(std::shared_ptr<HCHTTPRequest> r) { PACFileRequest_ = std::move(r); }
    const pf::Data& PACFileData() const { return PACFileData_; }
    void setPACFileData(pf::Data data) { PACFileData_ = std::move(data); }

    // Progress.
    std::shared_ptr<HCProgressDelegate> uploadProgressDelegate() const { return uploadProgressDelegate_.lock(); }
    void setUploadProgressDelegate(std::weak_ptr<HCProgressDelegate> d) { uploadProgressDelegate_ = std::move(d); }
    std::shared_ptr<HCProgressDelegate> downloadProgressDelegate() const { return downloadProgressDelegate_.lock(); }
    void setDownloadProgressDelegate(std::weak_ptr<HCProgressDelegate> d) { downloadProgressDelegate_ = std::move(d); }
    bool showAccurateProgress() const { return showAccurateProgress_; }
    void setShowAccurateProgress(bool v) { showAccurateProgress_ = v; }
    bool shouldResetUploadProgress() const { return shouldResetUploadProgress_; }
    void setShouldResetUploadProgress(bool v) { shouldResetUploadProgress_ = v; }
    bool shouldResetDownloadProgress() const { return shouldResetDownloadProgress_; }
    void setShouldResetDownloadProgress(bool v) { shouldResetDownloadProgress_ = v; }
    bool updatedProgress() const { return updatedProgress_; }
    void setUpdatedProgress(bool v) { updatedProgress_ = v; }
    bool haveExaminedHeaders() const { return haveExaminedHeaders_; }
    void setHaveExaminedHeaders(bool v) { haveExaminedHeaders_ = v; }
    std::uint64_t uploadBufferSize() const { return uploadBufferSize_; }
    void setUploadBufferSize(std::uint64_t v) { uploadBufferSize_ = v; }

    // Cache.
    const std::shared_ptr<HCCacheDelegate>& downloadCache() const { return downloadCache_; }
    void setDownloadCache(std::shared_ptr<HCCacheDelegate> cache) { downloadCache_ = std::move(cache); }
    std::int32_t cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(std::int32_t policy) { cachePolicy_ = policy; }
    std::int32_t cacheStoragePolicy() const { return cacheStoragePolicy_; }
    void setCacheStoragePolicy(std::int32_t policy) { cacheStoragePolicy_ = policy; }
    bool didUseCachedResponse() const { return didUseCachedResponse_; }
    void setDidUseCachedResponse(bool v) { didUseCachedResponse_ = v; }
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

    // Reporting: blocks. Each setter drops the old block and keeps the new.
    void setStartedBlock(Block b);
    void setHeadersReceivedBlock(HeadersBlock b);
    void setCompletionBlock(Block b);
    void setFailedBlock(Block b);
    void setBytesReceivedBlock(ProgressBlock b);
    void setBytesSentBlock(ProgressBlock b);
    void setDownloadSizeIncrementedBlock(SizeBlock b);
    void setUploadSizeIncrementedBlock(SizeBlock b);
    void setDataReceivedBlock(DataBlock b);
    void setAuthenticationNeededBlock(Block b);
    void setProxyAuthenticationNeededBlock(Block b);
    void setRequestRedirectedBlock(Block b);

    // Background continuation.
    bool shouldContinueWhenAppEntersBackground() const { return shouldContinueWhenAppEntersBackground_; }
    void setShouldContinueWhenAppEntersBackground(bool v) { shouldContinueWhenAppEntersBackground_ = v; }

protected:
    // --- The transport --------------------------------------------------

    // Opens the transfer on the calling thread's run loop (in runLoopMode()),
    // with cancelledLock held: the body stream, the read stream with its TLS
    // and proxy settings, a pool record, the status timer. The transfer ends
    // through requestFinished() and markAsFinished(), or failWithError().
    // A subclass may stand in its own transfer (tests do).
    virtual void startRequest();
    // Stops the transfer; what is kept of the response depends on complete().
    // Overrides call this too.
    virtual void cancelLoad();
    // True while the transfer has a stream to schedule.
    virtual bool hasReadStream() const;
    // Puts the stream on the running loop and counts it into the network
    // activity (and back out).
    void scheduleReadStream();
    void unscheduleReadStream();
    // Unschedules and closes the stream and lets it go.
    void destroyReadStream();

    // Runs the request on the calling thread with cancelledLock held: builds
    // the body, the message and its headers, settles the proxy and starts
    // the transfer. A request that failed already is only marked finished,
    // one without a URL fails with error 5. An exception fails the request
    // with error 10.
    void main();
    // A new, default request of this object's class (copying).
    virtual std::shared_ptr<HCHTTPRequest> makeRequestOfSameClass(const URL& url) const;

    // The reply's events, each on the request's own thread.
    void handleNetworkEvent(unsigned event);
    void readResponseHeaders();
    void handleBytesAvailable();
    void handleStreamComplete();
    void handleStreamError();
    // True (after preparing the next try) when the reply is a redirect the
    // request follows.
    bool willRedirect();
    void performRedirect();
    void updateStatus();
    void checkRequestStatus();
    bool shouldTimeOut() const;
    bool retryUsingNewConnection();
    void parseStringEncodingFromHeaders();
    void useDataFromCache();

    // Challenges (401, 407) after the reply has ended.
    void attemptToApplyCredentialsAndResume();
    void attemptToApplyProxyCredentialsAndResume();
    bool willAskDelegateForCredentials();
    bool willAskDelegateForProxyCredentials();
    bool showAuthenticationDialog();
    bool showProxyAuthenticationDialog();

    // Proxies: true when the request can start now; false while a proxy
    // script is fetched (the request then starts when it has been read) or
    // when the request failed.
    bool configureProxies();
    void fetchPACFile();
    void runPACScript(const std::string& script);
    void finishedDownloadingPACFile(const std::shared_ptr<HCHTTPRequest>& scriptRequest);

    // The errors made once for all requests (codes 2, 3, 4, 5 and 9).
    static const pf::Error& presetError(HCErrorCode code);
    // Class-wide locks, each guarding what its name says.
    static std::recursive_mutex& connectionsLock();
    static std::recursive_mutex& progressLock();
    static std::recursive_mutex& sessionCookiesLock();
    static std::recursive_mutex& sessionCredentialsLock();
    static std::recursive_mutex& delegateAuthenticationLock();

    std::shared_ptr<HCHTTPRequest> self();

private:
    struct Blocks {
        Block completion, failure, started;
        HeadersBlock headersReceived;
        ProgressBlock bytesReceived, bytesSent;
        SizeBlock downloadSizeIncremented, uploadSizeIncremented;
        DataBlock dataReceived;
        Block proxyAuthenticationNeeded, authenticationNeeded, redirected;
    };
    enum class Event { Started, HeadersReceived, Redirected, WillRedirect, Finished, Failed, DataReceived };
    // One event as it is delivered on the main thread.
    struct Delivery {
        std::shared_ptr<HCHTTPRequestDelegate> delegate;
        std::string delegateSelector;
        Block block;
        std::shared_ptr<HCHTTPRequestDelegate> queue;
        std::string queueSelector;
        pf::Value argument;
    };

    void cancelOnRequestThread();
    // Runs `fn` on the loop of the thread that runs the request (the network
    // thread until a synchronous start moves it).
    void performOnRequestThread(std::function<void(HCHTTPRequest&)> fn);
    bool hasMainRequest() const;
    // Reports `event` on the main thread (at once when already there).
    void reportOnMainThread(Event event, pf::Value argument);
    // Main thread: the delegate, then the block, then the queue. Only
    // failures and received data are reported for a request that has an
    // error or prepares another.
    void report(Event event, const pf::Value& argument);
    void deliver(const Delivery& delivery);
    void tellProgressTargets(const char* selector, const std::shared_ptr<HCProgressDelegate>& delegate,
                             long long amount);
    // Drops what cancelLoad drops; `failOnError` is false while destroying.
    void dropLoad(bool failOnError);
    bool removeTemporaryFile(std::string& path, bool failOnError);

    // The pool record leaves the pool, its idle connection closed.
    void dropConnectionRecord();
    // Fails the request with error 10 for an exception thrown while it ran.
    void failWithException(const std::exception& e);
    // A new empty file of a unique name in the temporary folder.
    static std::optional<std::string> makeTemporaryFile(pf::Error* error);
    // Writes one chunk of a download to its temporary file(s).
    void writeDownloadBytes(const std::uint8_t* bytes, std::size_t length, const std::optional<pf::Data>& inflated);
    // A header's value, its name compared without regard to case; empty when absent.
    static std::string headerNamed(const pf::Dictionary& headers, std::string_view name);
    // Same scheme, host and port.
    static bool isSameOrigin(const URL& a, const URL& b);
    // True when `url` is on the origin the request's own credentials were
    // given for (the first try's URL).
    bool ownCredentialsApplyTo(const URL& url) const;
    // Keeps or hands on one chunk of the body; false when the request failed.
    bool takeResponseBytes(const std::uint8_t* bytes, std::size_t length);
    // True when the body's bytes are kept (not handed to a delegate or a
    // block, not written to a file).
    bool keepsResponseInMemory() const;
    // The compression error of a kept body that is to be inflated when read
    // and does not inflate, or inflates past maximumResponseLength(); none
    // otherwise.
    pf::Error inflationErrorOfKeptBody() const;
    // Moves (or inflates) a finished download to its destination.
    pf::Error finishDownloadToFile();
    void failAuthentication();
    // Cancels a proxy script's fetch still running and gives back its place
    // in the shared queue.
    void endPACFileFetch();
    // Main thread: the question to the delegate, the queue or the block.
    void askDelegateForCredentials(bool proxy);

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
    bool useHTTPVersionOne_ = false;
    std::uint64_t requestID_ = 0;
    std::int64_t tag_ = 0;
    pf::Dictionary userInfo_;

    // Body. Shared with the body stream of a try, which reads it in place; a
    // later append copies it first.
    std::shared_ptr<pf::Data> postBody_ = std::make_shared<pf::Data>();
    FileHandle postBodyWriteStream_;
    std::uint64_t postLength_ = 0;
    bool shouldStreamPostDataFromDisk_ = false;
    std::string postBodyFilePath_;
    std::shared_ptr<HCInputStream> postBodyReadStream_;
    bool didCreateTemporaryPostDataFile_ = false;
    bool shouldCompressRequestBody_ = false;
    pf::Data compressedPostBody_;
    std::string compressedPostBodyFilePath_;
    bool haveBuiltPostBody_ = false;

    // Request headers.
    pf::Dictionary requestHeaders_;
    bool haveBuiltRequestHeaders_ = false;
    std::string userAgentString_;

    // Cookies.
    std::vector<Cookie> requestCookies_;
    std::vector<Cookie> responseCookies_;
    bool useCookiePersistence_ = true;

    // Response.
    pf::Dictionary responseHeaders_;
    std::int32_t responseStatusCode_ = 0;
    std::string responseStatusMessage_;
    pf::Data rawResponseData_;
    std::uint64_t responseEncoding_ = 0;
    std::uint64_t defaultResponseEncoding_ = kISOLatin1StringEncoding;
    bool allowCompressedResponse_ = true;
    bool shouldWaitToInflateCompressedResponses_ = true;
    std::shared_ptr<HCDataDecompressor> dataDecompressor_;
    std::uint64_t contentLength_ = 0;
    std::uint64_t partialDownloadSize_ = 0;
    std::uint64_t totalBytesRead_ = 0;
    std::uint64_t totalBytesSent_ = 0;
    std::uint64_t lastBytesRead_ = 0;
    std::uint64_t lastBytesSent_ = 0;
    pf::Error error_;
    std::optional<pf::net::HTTPMessage> responseMessage_;  // the reply's head, as read
    bool haveReadResponseHeaders_ = false;                 // for the current try
    std::uint64_t responseBytesSeen_ = 0;                  // reply bytes of the try, as last checked
    std::uint64_t maximumResponseLength_ = kMaximumResponseLength;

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
    double timeOutSeconds_ = kInitialDefaultTimeOutSeconds;
    std::int32_t numberOfTimesToRetryOnTimeout_ = 0;
    std::int32_t retryCount_ = 0;
    bool willRetryRequest_ = false;
    mutable std::recursive_mutex cancelledLock_;
    std::weak_ptr<HCHTTPRequest> mainRequest_;
    std::weak_ptr<HCHTTPRequestDelegate> queue_;     // under cancelledLock_
    std::weak_ptr<HCHTTPRequestDelegate> delegate_;  // under cancelledLock_
    // Where the request runs, for cancel(). Set when it starts.
    mutable std::mutex loopMutex_;  // guards the two fields below
    std::weak_ptr<pf::RunLoop> requestLoop_;
    std::string requestLoopMode_;

    // Connection.
    std::optional<pf::net::HTTPMessage> requestMessage_;
    std::shared_ptr<pf::net::HTTPReadStream> readStream_;
    std::shared_ptr<pf::RunLoop> streamLoop_;  // where readStream_ is scheduled
    std::shared_ptr<ConnectionInfo> connectionInfo_;  // under the connections lock
    std::optional<pf::net::TLSSettings::ClientIdentity> clientCertificateIdentity_;
    bool readStreamIsScheduled_ = false;
    bool shouldAttemptPersistentConnection_ = true;
    double persistentConnectionTimeoutSeconds_ = 60.0;
    bool connectionCanBeReused_ = false;
    bool validatesSecureCertificate_ = true;
    std::vector<pf::Data> clientCertificates_;

    // Redirects.
    bool shouldRedirect_ = true;
    bool needsRedirect_ = false;
    std::int32_t redirectCount_ = 0;
    bool shouldUseRFC2616RedirectBehaviour_ = false;

    // Authentication.
    std::string username_;
    std::string password_;
    std::string domain_;
    std::string authenticationScheme_;
    std::string authenticationRealm_;
    CredentialsRef requestCredentials_;
    std::shared_ptr<pf::net::HTTPAuthentication> requestAuthentication_;
    std::int32_t authenticationRetryCount_ = 0;
    std::int32_t authenticationNeeded_ = 0;
    bool shouldPresentCredentialsBeforeChallenge_ = true;
    bool shouldPresentAuthenticationDialog_ = false;
    bool useSessionPersistence_ = true;
    bool useKeychainPersistence_ = false;

    // Proxy.
    std::string proxyHost_;
    std::int32_t proxyPort_ = 0;
    std::string proxyType_;
    std::string proxyUsername_;
    std::string proxyPassword_;
    std::string proxyDomain_;
    std::string proxyAuthenticationScheme_;
    std::string proxyAuthenticationRealm_;
    CredentialsRef proxyCredentials_;
    std::shared_ptr<pf::net::HTTPAuthentication> proxyAuthentication_;
    std::int32_t proxyAuthenticationRetryCount_ = 0;
    bool shouldPresentProxyAuthenticationDialog_ = true;
    URL PACurl_;
    bool isPACFileRequest_ = false;
    std::shared_ptr<HCHTTPRequest> PACFileRequest_;
    pf::Data PACFileData_;

    // Progress.
    std::weak_ptr<HCProgressDelegate> uploadProgressDelegate_;
    std::weak_ptr<HCProgressDelegate> downloadProgressDelegate_;
    bool showAccurateProgress_ = true;
    bool shouldResetUploadProgress_ = true;
    bool shouldResetDownloadProgress_ = true;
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
    std::string didStartSelector_;
    std::string didReceiveResponseHeadersSelector_;
    std::string willRedirectSelector_;
    std::string didFinishSelector_;
    std::string didFailSelector_;
    std::string didReceiveDataSelector_;
    Blocks blocks_;  // under cancelledLock_

    // Background continuation.
    bool shouldContinueWhenAppEntersBackground_ = false;
};
