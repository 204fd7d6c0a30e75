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
#include "http/HCHTTPRequestFields.h"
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
class BodySource;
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
// (HCConnectionPool; never for "POST" and "PUT"), and a status timer of 0.25 s checks the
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
// Fields: HCHTTPRequestFields holds them and their plain accessors; the
// session's credentials are HCSessionCredentialStore's.
//
// Thread safety: set a request up on one thread before starting it; while it
// runs, its fields belong to the thread that runs it, and the main thread
// reads them inside the reports. The accessors of url, requestMethod,
// delegate and queue take cancelledLock, so they are safe from any thread;
// the run-state flags are atomic. Class operations are safe from any thread.
class HCHTTPRequest : public HCOperation, public HCHTTPRequestFields {
public:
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
    // The value of the header `name` in `headers` (request or response
    // headers, or a cached response's), the name compared without regard to
    // case; empty when absent. The one lookup of a header by name.
    static std::string headerNamed(const pf::Dictionary& headers, std::string_view name);
    // "Sun, 06 Nov 1994 08:49:37 GMT", also without the weekday or the
    // seconds; nullopt for anything else.
    static std::optional<pf::Date> dateFromRFC1123String(const std::string& text);
    // When a response stops being fresh: now + `maxAge` when it is not 0,
    // else by "Cache-Control" max-age, else by "Expires"; nullopt when none.
    static std::optional<pf::Date> expiryDateForRequest(const HCHTTPRequest& request, double maxAge);

    // --- Network activity (HCNetworkActivity) ---------------------------------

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
    // not valid text in that encoding. A reply whose Content-Type names no
    // charset this layer can decode (none, an unknown one; whatever its type)
    // is UTF-8: only bytes that are no valid UTF-8 are read in
    // defaultResponseEncoding().
    std::optional<std::string> responseString() const;
    // The same text without a copy, for as long as the request lives: the
    // kept bytes themselves, when the body is UTF-8 as it stands (its
    // encoding UTF-8, not waiting to be inflated); nullopt otherwise (then
    // responseString() is the text, if any).
    std::optional<std::string_view> responseUTF8Text() const;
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

    // The dialog that asks the user; none (null) until the program installs
    // one (the login dialog, HCAuthenticationDialog).
    static void setAuthenticationDialogPresenter(std::shared_ptr<HCAuthenticationDialogPresenter> presenter);
    static std::shared_ptr<HCAuthenticationDialogPresenter> authenticationDialogPresenter();

    // --- Cookies -------------------------------------------------------------

    // The cookies received during this session.
    static std::vector<Cookie> sessionCookies();
    // Deletes the current session cookies from the shared store, then keeps `cookies`.
    static void setSessionCookies(std::vector<Cookie> cookies);
    // Replaces a session cookie of the same domain, path and name.
    static void addSessionCookie(const Cookie& cookie);

    // --- Fields with rules (the plain ones are HCHTTPRequestFields') -------

    URL url() const;
    // A different URL drops the redirect target, the authentication objects
    // and the message.
    void setURL(URL url);
    std::string requestMethod() const;
    // Switching to "POST" or "PUT", or any switch while a body is set, turns
    // connection reuse off.
    void setRequestMethod(std::string method);
    // Held for the whole of each step of the request's work and for the
    // accessors of url, requestMethod, delegate and queue.
    std::recursive_mutex& cancelledLock() const { return cancelledLock_; }
    std::shared_ptr<HCHTTPRequestDelegate> queue() const;
    void setQueue(std::weak_ptr<HCHTTPRequestDelegate> queue);
    std::shared_ptr<HCHTTPRequestDelegate> delegate() const;
    void setDelegate(std::weak_ptr<HCHTTPRequestDelegate> delegate);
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
    // The server refused `refused`, credentials this try carried (null when
    // what it carried is not known). The request never goes out with them
    // again by itself: other credentials the session holds for the server
    // are tried, else the delegate or the dialog is asked, else it fails.
    void answerRefusedCredentials(CredentialsRef refused);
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
    // Class-wide locks. The connections lock guards the places a proxy
    // script's fetch borrows in the shared queue (the pool of connection
    // records has a lock of its own, HCConnectionPool); the others what their
    // names say.
    static std::recursive_mutex& connectionsLock();
    static std::recursive_mutex& progressLock();
    static std::recursive_mutex& sessionCookiesLock();
    static std::recursive_mutex& delegateAuthenticationLock();

    std::shared_ptr<HCHTTPRequest> self();

private:
    // Invalidates the timer it replaces.
    void setStatusTimer(std::shared_ptr<pf::Timer> timer);

    // The steps of startRequest(), in order: the response of the last try
    // forgotten; the body stream of this try (null without a body); TLS,
    // proxy and pool record set on the read stream; the stream scheduled
    // (unless the bandwidth limit is spent) and opened, false when it failed
    // the request; the progress counted anew; the status timer started.
    void resetForNewTry();
    std::shared_ptr<pf::net::BodySource> openBodyOfTry();
    void configureReadStream();
    bool openReadStream();
    void resetProgressOfTry();
    void startStatusTimer();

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
    // Same scheme, host and port.
    static bool isSameOrigin(const URL& a, const URL& b);
    // True when `url` is on the origin the request's own credentials were
    // given for (the first try's URL).
    bool ownCredentialsApplyTo(const URL& url) const;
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

    // Held for each step of the request's work; guards the three below.
    mutable std::recursive_mutex cancelledLock_;
    std::weak_ptr<HCHTTPRequestDelegate> queue_;
    std::weak_ptr<HCHTTPRequestDelegate> delegate_;
    Blocks blocks_;
};
