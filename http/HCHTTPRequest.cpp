/*
 * Holds HCHTTPRequest's core: construction and copying, accessors that guard state under the
 * request's cancelledLock_, process-wide defaults and locks in a ClassState that is never
 * destroyed, and one lazily started network thread whose run loop runs started requests. start()
 * posts main() onto that thread's loop, while startSynchronous() runs main() on the caller's loop
 * in a private mode until the request completes. Cancellation and failure both go through
 * failWithError, which records one error, may fall back to a cached reply, and hands the failure
 * to a main request when there is one. Events reach the delegate, then the block, then the queue,
 * on the main thread.
 */
#include "http/HCHTTPRequest.h"

#include <cxxabi.h>
#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <map>
#include <thread>
#include <typeinfo>

#include "http/HCCacheDelegate.h"
#include "http/HCHTTPRequestDelegate.h"
#include "http/HCInputStream.h"
#include "http/HCOperationQueue.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/foundation/Unicode.h"
#include "platform/net/HTTPAuthentication.h"
#include "platform/net/HTTPReadStream.h"

namespace {

// What all requests share. Made on first use and never destroyed: requests
// may still report while the program exits.
struct ClassState {
    // Process-wide recursive locks, handed out through connectionsLock(), progressLock() and the
    // accessors below it.
    std::recursive_mutex connectionsLock;
    std::recursive_mutex progressLock;
    std::recursive_mutex sessionCookiesLock;
    std::recursive_mutex delegateAuthenticationLock;

    // presetError looks codes up with at(), so a code that is missing from this map throws
    // std::out_of_range.
    std::map<long, pf::Error> presetErrors{
        {HCErrorTimedOut, hcError(HCErrorTimedOut, "The request timed out")},
        {HCErrorAuthentication, hcError(HCErrorAuthentication, "Authentication needed")},
        {HCErrorCancelled, hcError(HCErrorCancelled, "The request was cancelled")},
        {HCErrorUnableToCreateRequest, hcError(HCErrorUnableToCreateRequest, "Unable to create request (bad url?)")},
        {HCErrorTooManyRedirects,
         hcError(HCErrorTooManyRedirects, "The request failed because it redirected too many times")},
    };
    std::shared_ptr<HCOperationQueue> sharedQueue =
        std::make_shared<HCOperationQueue>(HCHTTPRequest::kSharedQueueConcurrency);

    std::mutex defaultsMutex;  // guards the three defaults below
    double defaultTimeOutSeconds = HCHTTPRequest::kInitialDefaultTimeOutSeconds;
    std::shared_ptr<HCCacheDelegate> defaultCache;
    std::optional<std::string> defaultUserAgent;

    // The network thread. Its creator waits on a plain condition variable:
    // it stays busy for the virtual clock until the thread's loop exists.
    std::mutex threadMutex;  // guards the three fields below
    std::condition_variable threadStarted;
    std::thread networkThread;
    std::shared_ptr<pf::RunLoop> networkLoop;
    // This is atomic so the thread's loop can test it between passes without taking threadMutex.
    std::atomic<bool> stopNetworkThread{false};

};

ClassState& classState() {
    // The state is heap-allocated and never freed, so no static destructor runs at exit while
    // other threads may still use it.
    static auto* state = new ClassState;
    return *state;
}

// The type name of an exception, as a reader would write it.
std::string exceptionName(const std::exception& e) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, which is why std::free follows. Status 0
    // means success; otherwise the raw typeid name is used.
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(e).name();
    std::free(demangled);
    return name;
}


// The system's registry of types by file extension, read once. Extensions
// are kept lower-cased; the first type that names one wins.
const std::map<std::string, std::string>& mimeTypesByExtension() {
    // The lambda runs once, through static initialization. A missing or unreadable file gives an
    // empty map, so every extension then falls back to "application/octet-stream".
    static const auto* types = [] {
        auto* map = new std::map<std::string, std::string>;
        std::ifstream in("/etc/mime.types");
        std::string line;
        // In each line the first word is the type and the remaining words are its extensions.
        // emplace never overwrites, so an extension keeps the first type listed for it.
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            std::string type, extension;
            if (!(words >> type)) continue;
            while (words >> extension) map->emplace(pf::lowercase(extension), type);
        }
        return map;
    }();
    return *types;
}

// Each byte of `bytes` taken as one ISO Latin 1 character.
std::string latin1Reading(std::string_view bytes) {
    std::string out;
    // Each byte at 0x80 or above becomes a two-byte UTF-8 character. For example, byte 0xC3
    // becomes U+00C3, written as C3 83.
    for (unsigned char c : bytes) pf::appendUtf8(out, c);
    return out;
}

}  // namespace

// --- Construction and copying ------------------------------------------------

HCHTTPRequest::HCHTTPRequest(URL url) {
    // The other defaults are the fields' own (HCHTTPRequestFields).
    url_ = std::move(url);
    // The defaults are read at construction, so changing them later does not affect requests that
    // already exist.
    downloadCache_ = defaultCache();
    runLoopMode_ = pf::kDefaultRunLoopMode;
    options_.timeOutSeconds = defaultTimeOutSeconds();
}

HCHTTPRequest::HCHTTPRequest(std::string_view urlText) : HCHTTPRequest(URLWithString(urlText)) {}

HCHTTPRequest::~HCHTTPRequest() {
    // The timer is invalidated so that it cannot fire after this request is gone.
    if (statusTimer_) statusTimer_->invalidate();
    if (readStream_) {
        // Normally gone by now; a request let go mid-transfer ends it here.
        if (readStreamIsScheduled_) unscheduleReadStream();
        // The client is cleared before closing so that no stream callback reaches the object being
        // destroyed.
        readStream_->setClient(0, {});
        readStream_->close();
    }
    // A record still marked as used by this request would never expire.
    // Another request on the network thread may have taken it over since:
    // then it is left alone.
    HCConnectionPool::shared().dropIfUsedBy(connectionInfo_, requestID_);
    // failOnError is false because a destructor must not report failures. An incomplete download
    // still loses its temporary files here.
    dropLoad(/*failOnError=*/false);
    releaseBlocksOnMainThread();
}

HCHTTPRequest::URL HCHTTPRequest::URLWithString(std::string_view text) {
    // A text that does not parse gives the default URL, not an error.
    return URL::parse(text).value_or(URL());
}

std::shared_ptr<HCHTTPRequest> HCHTTPRequest::requestWithURL(URL url) {
    return std::make_shared<HCHTTPRequest>(std::move(url));
}

std::shared_ptr<HCHTTPRequest> HCHTTPRequest::requestWithURL(std::string_view urlText) {
    return std::make_shared<HCHTTPRequest>(URLWithString(urlText));
}

std::string HCHTTPRequest::headerNamed(const pf::Dictionary& headers, std::string_view name) {
    // The first name that matches without regard to case wins. A missing header and an empty one
    // both give "".
    for (const auto& [key, value] : headers)
        if (pf::equalsIgnoringCase(key, name)) return value.stringValue();
    return {};
}

bool HCHTTPRequest::isSameOrigin(const URL& a, const URL& b) {
    // Both URLs must be absolute. Scheme and host are compared without regard to case, and ports
    // through effectivePort, so a default port counts the same as a written one.
    return a.isAbsolute() && b.isAbsolute() && pf::lowercase(a.scheme()) == pf::lowercase(b.scheme()) &&
           pf::equalsIgnoringCase(a.host(), b.host()) && a.effectivePort() == b.effectivePort();
}

bool HCHTTPRequest::ownCredentialsApplyTo(const URL& url) const {
    // Credentials belong to the origin the request started at (originalURL_ when set), not to a
    // redirect target.
    return isSameOrigin(originalURL_.isAbsolute() ? originalURL_ : url_, url);
}

std::shared_ptr<HCHTTPRequest> HCHTTPRequest::requestWithURL_usingCache(URL url,
                                                                        std::shared_ptr<HCCacheDelegate> cache) {
    // Policy 0 is passed on as the cache policy.
    return requestWithURL_usingCache_andCachePolicy(std::move(url), std::move(cache), 0);
}

std::shared_ptr<HCHTTPRequest> HCHTTPRequest::requestWithURL_usingCache_andCachePolicy(
    URL url, std::shared_ptr<HCCacheDelegate> cache, int policy) {
    auto request = requestWithURL(std::move(url));
    request->setDownloadCache(std::move(cache));
    request->setCachePolicy(policy);
    return request;
}

std::shared_ptr<HCHTTPRequest> HCHTTPRequest::makeRequestOfSameClass(const URL& url) const {
    return std::make_shared<HCHTTPRequest>(url);
}

std::shared_ptr<HCHTTPRequest> HCHTTPRequest::copyWithZone() const {
    // makeRequestOfSameClass is virtual, so subclasses are copied as themselves. Only
    // configuration is copied: no response, error or progress state.
    auto r = makeRequestOfSameClass(url());
    r->setDelegate(delegate_);
    r->setRequestMethod(requestMethod());
    r->options_ = options_;
    r->authentication_ = authentication_;
    r->proxy_ = proxy_;
    r->body_ = body_;  // the bytes are shared until either side appends
    r->progress_ = progress_;
    r->requestHeaders_ = requestHeaders_;
    r->requestCookies_ = requestCookies_;
    // Only the challenge's scheme is copied; its authentication object is not.
    r->serverChallenge_.scheme = serverChallenge_.scheme;
    r->downloadDestinationPath_ = downloadDestinationPath_;
    r->temporaryFileDownloadPath_ = temporaryFileDownloadPath_;
    r->allowResumeForFileDownloads_ = allowResumeForFileDownloads_;
    r->defaultResponseEncoding_ = defaultResponseEncoding_;
    r->shouldRedirect_ = shouldRedirect_;
    r->shouldUseRFC2616RedirectBehaviour_ = shouldUseRFC2616RedirectBehaviour_;
    r->didStartSelector_ = didStartSelector_;
    r->didFinishSelector_ = didFinishSelector_;
    r->didFailSelector_ = didFailSelector_;
    r->userInfo_ = userInfo_;
    r->tag_ = tag_;
    return r;
}

std::shared_ptr<HCHTTPRequest> HCHTTPRequest::HEADRequest() const {
    auto r = makeRequestOfSameClass(url());
    r->setRequestMethod("HEAD");
    // The HEAD request holds its main request weakly. Its own reports are then suppressed (see
    // report()), and its failure is forwarded to the main request in failWithError.
    r->mainRequest_ = std::static_pointer_cast<HCHTTPRequest>(std::const_pointer_cast<HCOperation>(shared_from_this()));
    r->options_ = options_;
    r->authentication_ = authentication_;
    r->proxy_ = proxy_;
    r->requestHeaders_ = requestHeaders_;
    r->requestCookies_ = requestCookies_;
    return r;
}

std::shared_ptr<HCHTTPRequest> HCHTTPRequest::self() {
    return std::static_pointer_cast<HCHTTPRequest>(shared_from_this());
}

// --- Accessors with rules ------------------------------------------------------

HCHTTPRequest::URL HCHTTPRequest::url() const {
    // The URL is read under cancelledLock_ because cancellation and the network thread use it from
    // other threads.
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    return url_;
}

void HCHTTPRequest::setURL(URL url) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    // Setting the same URL keeps the challenge state; a different URL clears authentication, the
    // built message and any redirect target.
    if (url == url_) return;
    url_ = std::move(url);
    serverChallenge_.authentication.reset();
    proxyChallenge_.authentication.reset();
    requestMessage_.reset();
    redirectURL_ = URL();
}

std::string HCHTTPRequest::requestMethod() const {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    return requestMethod_;
}

void HCHTTPRequest::setRequestMethod(std::string method) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    if (method == requestMethod_) return;
    requestMethod_ = std::move(method);
    // A connection reused for a request with a body could send it twice.
    if (requestMethod_ == "POST" || requestMethod_ == "PUT" || !body_.postBody->bytes.empty() || !body_.postBodyFilePath.empty())
        options_.shouldAttemptPersistentConnection = false;
}

std::shared_ptr<HCHTTPRequestDelegate> HCHTTPRequest::queue() const {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    // Returns null once the queue has gone.
    return queue_.lock();
}

void HCHTTPRequest::setQueue(std::weak_ptr<HCHTTPRequestDelegate> queue) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    queue_ = std::move(queue);
}

std::shared_ptr<HCHTTPRequestDelegate> HCHTTPRequest::delegate() const {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    return delegate_.lock();
}

void HCHTTPRequest::setDelegate(std::weak_ptr<HCHTTPRequestDelegate> delegate) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    delegate_ = std::move(delegate);
}

void HCHTTPRequest::setStatusTimer(std::shared_ptr<pf::Timer> timer) {
    // The old timer is invalidated unless it is the same timer being set again.
    if (statusTimer_ && statusTimer_ != timer) statusTimer_->invalidate();
    statusTimer_ = std::move(timer);
}

bool HCHTTPRequest::hasMainRequest() const {
    // Set once, even if that request has gone since.
    const std::weak_ptr<HCHTTPRequest> none;
    // owner_before tells a weak_ptr that was ever assigned from an empty one even after its target
    // has expired, because an expired pointer still shares the control block.
    return mainRequest_.owner_before(none) || none.owner_before(mainRequest_);
}

// Each setter takes the lock the reports read the blocks under.
void HCHTTPRequest::setStartedBlock(Block b) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    blocks_.started = std::move(b);
}
void HCHTTPRequest::setHeadersReceivedBlock(HeadersBlock b) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    blocks_.headersReceived = std::move(b);
}
void HCHTTPRequest::setCompletionBlock(Block b) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    blocks_.completion = std::move(b);
}
void HCHTTPRequest::setFailedBlock(Block b) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    blocks_.failure = std::move(b);
}
void HCHTTPRequest::setBytesReceivedBlock(ProgressBlock b) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    blocks_.bytesReceived = std::move(b);
}
void HCHTTPRequest::setBytesSentBlock(ProgressBlock b) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    blocks_.bytesSent = std::move(b);
}
void HCHTTPRequest::setDownloadSizeIncrementedBlock(SizeBlock b) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    blocks_.downloadSizeIncremented = std::move(b);
}
void HCHTTPRequest::setUploadSizeIncrementedBlock(SizeBlock b) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    blocks_.uploadSizeIncremented = std::move(b);
}
void HCHTTPRequest::setDataReceivedBlock(DataBlock b) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    blocks_.dataReceived = std::move(b);
}
void HCHTTPRequest::setAuthenticationNeededBlock(Block b) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    blocks_.authenticationNeeded = std::move(b);
}
void HCHTTPRequest::setProxyAuthenticationNeededBlock(Block b) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    blocks_.proxyAuthenticationNeeded = std::move(b);
}
void HCHTTPRequest::setRequestRedirectedBlock(Block b) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    blocks_.redirected = std::move(b);
}

// --- Class-wide state ----------------------------------------------------------

std::shared_ptr<HCOperationQueue> HCHTTPRequest::sharedQueue() { return classState().sharedQueue; }

// The three defaults below are read and written only under defaultsMutex.
double HCHTTPRequest::defaultTimeOutSeconds() {
    ClassState& s = classState();
    std::lock_guard<std::mutex> lock(s.defaultsMutex);
    return s.defaultTimeOutSeconds;
}

void HCHTTPRequest::setDefaultTimeOutSeconds(double seconds) {
    ClassState& s = classState();
    std::lock_guard<std::mutex> lock(s.defaultsMutex);
    s.defaultTimeOutSeconds = seconds;
}

std::shared_ptr<HCCacheDelegate> HCHTTPRequest::defaultCache() {
    ClassState& s = classState();
    std::lock_guard<std::mutex> lock(s.defaultsMutex);
    return s.defaultCache;
}

void HCHTTPRequest::setDefaultCache(std::shared_ptr<HCCacheDelegate> cache) {
    ClassState& s = classState();
    std::lock_guard<std::mutex> lock(s.defaultsMutex);
    s.defaultCache = std::move(cache);
}

std::string HCHTTPRequest::defaultUserAgentString() {
    ClassState& s = classState();
    std::lock_guard<std::mutex> lock(s.defaultsMutex);
    // A stored agent, whether set or computed earlier, is returned as is.
    if (s.defaultUserAgent) return *s.defaultUserAgent;
    std::string agent = defaultUserAgentStringForBundleInfo(pf::Bundle::infoDictionary());
    // Without a name nothing is kept: the transport's own agent applies.
    if (!agent.empty()) s.defaultUserAgent = agent;
    return agent;
}

void HCHTTPRequest::setDefaultUserAgentString(std::string agent) {
    ClassState& s = classState();
    std::lock_guard<std::mutex> lock(s.defaultsMutex);
    if (agent.empty()) {
        s.defaultUserAgent.reset();
    } else {
        s.defaultUserAgent = std::move(agent);
    }
}

std::string HCHTTPRequest::defaultUserAgentStringForBundleInfo(const pf::Value& info) {
    // The display name is preferred, then the bundle name; with neither, the agent is empty.
    std::string name = info["CFBundleDisplayName"].stringValue();
    if (name.empty()) name = info["CFBundleName"].stringValue();
    if (name.empty()) return {};
    // Header text is ISO Latin 1: the name's UTF-8 bytes go out as they are.
    name = latin1Reading(name);
    const std::string shortVersion = info["CFBundleShortVersionString"].stringValue();
    const std::string build = info["CFBundleVersion"].stringValue();
    std::string version;
    // Equal versions appear once; different ones are joined, so short "2.0" with build "310" gives
    // "2.0 rv:310"; if one is missing the other is used. The result looks like "App 2.0 rv:310
    // (model; system version; locale)".
    if (!shortVersion.empty() && !build.empty()) {
        version = shortVersion == build ? shortVersion : pf::format("%@ rv:%@", shortVersion, build);
    } else {
        version = shortVersion.empty() ? build : shortVersion;
    }
    const pf::Device& device = pf::Device::shared();
    return pf::format("%@ %@ (%@; %@ %@; %@)", name, version, device.model(), device.systemName(),
                      device.systemVersion(), device.locale());
}

// at() throws for any code missing from presetErrors.
const pf::Error& HCHTTPRequest::presetError(HCErrorCode code) { return classState().presetErrors.at(code); }

std::recursive_mutex& HCHTTPRequest::connectionsLock() { return classState().connectionsLock; }
std::recursive_mutex& HCHTTPRequest::progressLock() { return classState().progressLock; }
std::recursive_mutex& HCHTTPRequest::sessionCookiesLock() { return classState().sessionCookiesLock; }
std::recursive_mutex& HCHTTPRequest::delegateAuthenticationLock() { return classState().delegateAuthenticationLock; }

// --- The network thread ----------------------------------------------------------

std::shared_ptr<pf::RunLoop> HCHTTPRequest::threadForRequest() {
    ClassState& s = classState();
    std::unique_lock<std::mutex> lock(s.threadMutex);
    if (!s.networkLoop) {
        // The flag is reset so that a thread started again after stopNetworkThread keeps running.
        s.stopNetworkThread = false;
        // The lambda holds s by reference, which works because ClassState is never destroyed.
        s.networkThread = std::thread([&s] {
            ::pthread_setname_np(::pthread_self(), "HCNetwork");
            pf::runThreadStartHook();  // e.g. the crash reporter's signal stack
            auto loop = pf::RunLoop::currentShared();
            {
                std::lock_guard<std::mutex> started(s.threadMutex);
                // The loop is published under threadMutex before notifying, so the waiting creator
                // sees it.
                s.networkLoop = loop;
            }
            s.threadStarted.notify_all();
            // One handled source per pass; the loop itself waits for work.
            while (!s.stopNetworkThread.load())
                loop->runMode(pf::kDefaultRunLoopMode, std::numeric_limits<double>::infinity());
        });
        // The predicate guards against spurious wakeups and against a thread that publishes its
        // loop before the wait begins.
        s.threadStarted.wait(lock, [&] { return s.networkLoop != nullptr; });
    }
    return s.networkLoop;
}

void HCHTTPRequest::stopNetworkThread() {
    ClassState& s = classState();
    std::thread thread;
    std::shared_ptr<pf::RunLoop> loop;
    {
        std::lock_guard<std::mutex> lock(s.threadMutex);
        // Without a running thread there is nothing to stop.
        if (!s.networkThread.joinable()) return;
        s.stopNetworkThread = true;
        thread = std::move(s.networkThread);
        // The thread and loop are moved out under the lock, so the next threadForRequest starts a
        // new thread. The join happens outside the lock so that the lock is not held while
        // waiting.
        loop = std::move(s.networkLoop);
    }
    // stop() wakes runMode so the loop can see the flag.
    loop->stop();
    thread.join();
}

// --- Running ---------------------------------------------------------------------

void HCHTTPRequest::startAsynchronous() { sharedQueue()->addOperation(self()); }

void HCHTTPRequest::start() {
    // The request is marked in progress before main() is even posted.
    inProgress_ = true;
    auto loop = threadForRequest();
    {
        std::lock_guard<std::mutex> lock(loopMutex_);
        // Recording the loop lets cancel() post its work to the thread that runs this request.
        requestLoop_ = loop;
        requestLoopMode_ = pf::kDefaultRunLoopMode;
    }
    // The posted call holds a strong reference, keeping the request alive until main() has run.
    loop->post([request = self()] { request->main(); }, {pf::kDefaultRunLoopMode});
}

void HCHTTPRequest::startSynchronous() {
    auto keep = self();
    auto loop = pf::RunLoop::currentShared();
    {
        std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
        isSynchronous_ = true;
        // The private mode means that, while the caller waits, its loop runs only sources
        // scheduled in that mode.
        runLoopMode_ = kHCHTTPRequestRunLoopMode;
    }
    {
        std::lock_guard<std::mutex> lock(loopMutex_);
        requestLoop_ = loop;
        requestLoopMode_ = kHCHTTPRequestRunLoopMode;
    }
    inProgress_ = true;
    // A request that is already cancelled or complete skips main() and returns at once.
    if (!isCancelled() && !complete_) {
        main();
        while (!complete_) loop->runMode(kHCHTTPRequestRunLoopMode, std::numeric_limits<double>::infinity());
    }
    inProgress_ = false;
}

void HCHTTPRequest::failWithException(const std::exception& e) {
    // The cause carries the exception's type name. The failure wraps the cause and adds the
    // exception's message as the failure reason.
    pf::Error cause{kHCHTTPRequestErrorDomain, HCErrorUnexpectedException, exceptionName(e), {}};
    pf::Error failure = hcError(HCErrorUnexpectedException, exceptionName(e), &cause);
    failure.userInfo["NSLocalizedFailureReason"] = std::string(e.what());
    failWithError(failure);
}

void HCHTTPRequest::dropLoad(bool failOnError) {
    postBodyWriteStream_.reset();
    fileDownloadOutputStream_.reset();
    inflatedFileDownloadOutputStream_.reset();
    if (postBodyReadStream_) {
        postBodyReadStream_->close();
        postBodyReadStream_.reset();
    }
    // An incomplete transfer discards the received bytes and any temporary download files. The
    // partial download file is kept when resuming is allowed.
    if (!complete_) {
        response_.rawData.bytes.clear();
        if (!downloadDestinationPath_.empty()) {
            if (!allowResumeForFileDownloads_) removeTemporaryFile(temporaryFileDownloadPath_, failOnError);
            removeTemporaryFile(temporaryUncompressedDataDownloadPath_, failOnError);
        }
    }
    // A retry, or one with credentials, sends the same body file again.
    if (didCreateTemporaryPostDataFile_ && authenticationNeeded_ == 0 && !willRetryRequest_) {
        removeTemporaryFile(body_.postBodyFilePath, failOnError);
        removeTemporaryFile(compressedPostBodyFilePath_, failOnError);
    }
}

void HCHTTPRequest::cancel() {
    // The work runs on the request's own loop, so it never races main().
    performOnRequestThread([](HCHTTPRequest& request) { request.cancelOnRequestThread(); });
}

void HCHTTPRequest::performOnRequestThread(std::function<void(HCHTTPRequest&)> fn) {
    std::shared_ptr<pf::RunLoop> loop;
    std::string mode;
    {
        std::lock_guard<std::mutex> lock(loopMutex_);
        // requestLoop_ is weak. If it was never set or its loop has gone, the network thread in
        // the default mode is used.
        loop = requestLoop_.lock();
        mode = requestLoopMode_;
    }
    if (!loop) {
        loop = threadForRequest();
        mode = pf::kDefaultRunLoopMode;
    }
    // Not kept alive: a request nobody holds any more has nothing to cancel.
    std::weak_ptr<HCHTTPRequest> weak = self();
    loop->post(
        [weak, fn = std::move(fn)] {
            if (auto request = weak.lock()) fn(*request);
        },
        {mode});
}

void HCHTTPRequest::cancelOnRequestThread() {
    // Keeps the request alive through failWithError and stateDidChange.
    auto keep = self();
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    {
        // A synchronous start may have moved the request to its caller's
        // loop since cancel() was posted: the cancel belongs there.
        std::lock_guard<std::mutex> loopLock(loopMutex_);
        auto loop = requestLoop_.lock();
        // On the wrong thread the cancel is posted again to the recorded loop, and the lock is
        // released on return.
        if (loop && !loop->isCurrent()) {
            std::weak_ptr<HCHTTPRequest> weak = keep;
            loop->post(
                [weak] {
                    if (auto request = weak.lock()) request->cancelOnRequestThread();
                },
                {requestLoopMode_});
            return;
        }
    }
    // Cancelling twice, or after completion, does nothing.
    if (cancelled_ || complete_) return;
    // The failure is recorded before cancelled_ is set, because failWithError returns early once
    // cancelled_ is true and would then report nothing.
    failWithError(presetError(HCErrorCancelled));
    complete_ = true;
    cancelLoad();
    cancelled_ = true;
    stateDidChange();
}

void HCHTTPRequest::clearDelegatesAndCancel() {
    {
        std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
        // The delegates are cleared under the lock that report() reads them under, so the
        // cancellation failure below reaches nobody.
        delegate_.reset();
        queue_.reset();
        progress_.downloadDelegate.reset();
        progress_.uploadDelegate.reset();
        releaseBlocksOnMainThread();
    }
    cancel();
}

void HCHTTPRequest::markAsFinished() {
    auto keep = self();
    {
        std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
        requestMessage_.reset();
        serverChallenge_.authentication.reset();
        proxyChallenge_.authentication.reset();
        setStatusTimer(nullptr);
    }
    // The exchanges make a repeated call quiet: stateDidChange fires only on the first finish, or
    // when the request was still in progress.
    const bool wasInProgress = inProgress_.exchange(false);
    const bool wasFinished = finished_.exchange(true);
    if (!wasFinished || wasInProgress) stateDidChange();
}

// --- Reporting ------------------------------------------------------------------

void HCHTTPRequest::performBlockOnMainThread(const Block& block) {
    if (!block) return;
    pf::performOnMain(block, pf::isMainThread());
}

void HCHTTPRequest::releaseBlocksOnMainThread() {
    // The blocks are swapped out under the lock. Everything they capture is then destroyed on the
    // main thread, or here when this already is the main thread.
    auto released = std::make_shared<Blocks>();
    {
        std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
        std::swap(*released, blocks_);
    }
    if (pf::isMainThread()) return;  // `released` goes with this frame
    // The only owner is the posted call, which the main thread destroys.
    pf::performOnMain([released = std::move(released)] {}, false);
}

void HCHTTPRequest::deliver(const Delivery& d) {
    // Delivery order is delegate selector, then block, then queue selector; each runs only if
    // present and responding.
    if (d.delegate && !d.delegateSelector.empty() && d.delegate->respondsToSelector(d.delegateSelector))
        d.delegate->performSelector(d.delegateSelector, *this, d.argument);
    if (d.block) d.block();
    if (d.queue && !d.queueSelector.empty() && d.queue->respondsToSelector(d.queueSelector))
        d.queue->performSelector(d.queueSelector, *this, d.argument);
}

void HCHTTPRequest::report(Event event, const pf::Value& argument) {
    Delivery d;
    {
        // Read when the report is made, so that delegates and blocks cleared
        // meanwhile are not told.
        std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
        // Failure and data reports always go out. Every other event is dropped once the request
        // has an error or serves a main request.
        const bool alwaysReported = event == Event::Failed || event == Event::DataReceived;
        if (!alwaysReported && (error_ || hasMainRequest())) return;
        switch (event) {
        case Event::Started:
            d = {delegate_.lock(), didStartSelector_, blocks_.started, queue_.lock(), "requestStarted:", argument};
            break;
        case Event::HeadersReceived:
            d = {delegate_.lock(), didReceiveResponseHeadersSelector_, {}, queue_.lock(),
                 "request:didReceiveResponseHeaders:", argument};
            if (auto b = blocks_.headersReceived) d.block = [b, argument] { b(argument.dictionaryValue()); };
            break;
        case Event::Redirected:
            // Redirects and received data are never passed to the queue.
            d = {delegate_.lock(), "requestRedirected:", blocks_.redirected, nullptr, "", argument};
            break;
        case Event::WillRedirect:
            d = {delegate_.lock(), willRedirectSelector_, {}, queue_.lock(), "request:willRedirectToURL:", argument};
            break;
        case Event::Finished:
            d = {delegate_.lock(), didFinishSelector_, blocks_.completion, queue_.lock(), "requestFinished:", argument};
            break;
        case Event::Failed:
            d = {delegate_.lock(), didFailSelector_, blocks_.failure, queue_.lock(), "requestFailed:", argument};
            break;
        case Event::DataReceived:
            d = {delegate_.lock(), didReceiveDataSelector_, {}, nullptr, "", argument};
            if (auto b = blocks_.dataReceived) d.block = [b, argument] { b(argument.dataValue()); };
            break;
        }
    }
    deliver(d);
}

void HCHTTPRequest::reportOnMainThread(Event event, pf::Value argument) {
    // The posted call holds the request strongly, so it lives until the report runs.
    pf::performOnMain([request = self(), event, argument = std::move(argument)] { request->report(event, argument); },
                      pf::isMainThread());
}

void HCHTTPRequest::requestStarted() { reportOnMainThread(Event::Started, {}); }

void HCHTTPRequest::requestReceivedResponseHeaders(const pf::Dictionary& headers) {
    reportOnMainThread(Event::HeadersReceived, pf::Value(headers));
}

void HCHTTPRequest::requestRedirected() { reportOnMainThread(Event::Redirected, {}); }

void HCHTTPRequest::requestWillRedirectToURL(const URL& newURL) {
    reportOnMainThread(Event::WillRedirect, pf::Value(newURL.absoluteString()));
}

void HCHTTPRequest::requestFinished() {
    if (isPACFileRequest_) {
        report(Event::Finished, {});  // the request it serves waits for it on this thread
        return;
    }
    reportOnMainThread(Event::Finished, {});
}

void HCHTTPRequest::passOnReceivedData(const pf::Data& data) { reportOnMainThread(Event::DataReceived, pf::Value(data)); }

void HCHTTPRequest::failWithError(const pf::Error& theError) {
    auto keep = self();
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    // complete_ is set even when this failure will not be recorded.
    complete_ = true;
    // A failed challenge or redirect leaves its connection as the reply left it.
    if (theError.domain != kHCHTTPRequestErrorDomain ||
        (theError.code != HCErrorAuthentication && theError.code != HCErrorTooManyRedirects)) {
        dropConnectionRecord();
        destroyReadStream();
    }
    // A reusable connection goes back to the pool, expiring at now plus
    // persistentConnectionTimeoutSeconds.
    if (connectionCanBeReused_)
        HCConnectionPool::shared().release(connectionInfo_, pf::Clock::now() + options_.persistentConnectionTimeoutSeconds);
    // A request fails once.
    if (cancelled_ || error_) return;
    // With the fallback cache policy and a cache that can answer, the cached reply is used; if it
    // was, no error is recorded and no failure is reported.
    if (downloadCache_ && (cachePolicy_ & HCFallbackToCacheIfLoadFailsCachePolicy) &&
        downloadCache_->canUseCachedDataForRequest(*this)) {
        useDataFromCache();
        if (didUseCachedResponse_) return;
    }
    error_ = theError;
    std::shared_ptr<HCHTTPRequest> reporter = keep;
    // A request serving a main request hands its error to the main request, which then reports the
    // failure. If the main request has already failed or been cancelled, nothing is reported.
    if (auto main = mainRequest_.lock()) {
        // A request fails once: a preparatory request that fails after the
        // request it serves has failed (both cancelled at once) adds no report.
        if (main->error() || main->isCancelled()) {
            if (inProgress_) markAsFinished();
            return;
        }
        main->setError(theError);
        reporter = main;
    }
    reporter->reportOnMainThread(Event::Failed, {});
    if (inProgress_) markAsFinished();
}

// --- Class utilities --------------------------------------------------------------

std::optional<std::string> HCHTTPRequest::mimeTypeForFileAtPath(const std::string& path) {
    // A missing file gives nullopt. For "photo.JPG" the lookup is "jpg". A bare "." or no
    // extension gives "application/octet-stream".
    if (!pf::FileManager::fileExists(path)) return std::nullopt;
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension.size() > 1) {
        const auto& types = mimeTypesByExtension();
        if (auto it = types.find(pf::lowercase(extension.substr(1))); it != types.end()) return it->second;
    }
    return std::string("application/octet-stream");
}

std::string HCHTTPRequest::base64forData(const pf::Data& data) { return pf::base64Encode(data); }

bool HCHTTPRequest::isMultitaskingSupported() { return pf::Device::shared().systemVersionAtLeast("4.0"); }

bool HCHTTPRequest::removeFileAtPath(const std::string& path, pf::Error* error) {
    // A file that is not there counts as removed.
    if (!pf::FileManager::fileExists(path)) return true;
    pf::Error cause;
    if (pf::FileManager::removeItem(path, &cause)) return true;
    if (error) *error = hcError(HCErrorFileManagement, pf::format("Failed to delete file at path '%@'", path), &cause);
    return false;
}

std::optional<pf::Date> HCHTTPRequest::dateFromRFC1123String(const std::string& text) {
    // A comma selects the weekday form, and exactly two colons select seconds. So a date with a
    // weekday and seconds is read as "EEE, dd MMM yyyy HH:mm:ss z".
    const bool hasWeekday = text.find(',') != std::string::npos;
    const bool hasSeconds = std::count(text.begin(), text.end(), ':') == 2;
    const std::string pattern =
        pf::format("%@dd MMM yyyy HH:mm%@ z", hasWeekday ? "EEE, " : "", hasSeconds ? ":ss" : "");
    return pf::DateFormatter(pattern, "GMT", pf::DateFormatter::kPosixLocale).dateFromString(text);
}

std::optional<pf::Date> HCHTTPRequest::expiryDateForRequest(const HCHTTPRequest& request, double maxAge) {
    const double now = pf::Clock::now();
    // A nonzero maxAge wins outright, and a negative one gives a past date; only 0 sends the
    // lookup to the headers.
    if (maxAge != 0) return pf::Date{now + maxAge};
    const std::string cacheControl = pf::lowercase(headerNamed(request.responseHeaders(), "Cache-Control"));
    // The first '=' after "max-age" is used, and the value must begin with a digit or '.'. For
    // example, "public, max-age=300" gives now + 300 seconds.
    if (auto at = cacheControl.find("max-age"); at != std::string::npos) {
        if (auto equals = cacheControl.find('=', at); equals != std::string::npos) {
            const std::string number = pf::trim(cacheControl.substr(equals + 1));
            if (!number.empty() && (std::isdigit(static_cast<unsigned char>(number[0])) || number[0] == '.'))
                return pf::Date{now + pf::doubleValue(number)};
        }
    }
    const std::string expires = headerNamed(request.responseHeaders(), "Expires");
    // An Expires value that cannot be parsed gives nullopt.
    if (!expires.empty()) return dateFromRFC1123String(expires);
    return std::nullopt;
}

// --- Temporary files ---------------------------------------------------------------

bool HCHTTPRequest::removeTemporaryFile(std::string& path, bool failOnError) {
    // An empty path means there is no file, which counts as success.
    if (path.empty()) return true;
    pf::Error error;
    const bool removed = removeFileAtPath(path, &error);
    if (!removed && failOnError) failWithError(error);
    // The path is cleared even when removal failed, so that file is never tried again.
    path.clear();
    return removed;
}

bool HCHTTPRequest::removeTemporaryDownloadFile() { return removeTemporaryFile(temporaryFileDownloadPath_, true); }
bool HCHTTPRequest::removeTemporaryUncompressedDownloadFile() {
    return removeTemporaryFile(temporaryUncompressedDataDownloadPath_, true);
}
bool HCHTTPRequest::removeTemporaryUploadFile() { return removeTemporaryFile(body_.postBodyFilePath, true); }
bool HCHTTPRequest::removeTemporaryCompressedUploadFile() {
    return removeTemporaryFile(compressedPostBodyFilePath_, true);
}
