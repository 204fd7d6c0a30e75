/*
 * Runs HTTP requests through the base operation queue while keeping a count of unfinished
 * requests, summed progress totals and a delegate to notify. addOperation checks and counts each
 * request, may queue a HEAD twin that the request waits for, points the request back at this queue
 * and hands it to the base queue. From then on the request's events arrive here. They are counted
 * or summed under mutex_ and forwarded only after the lock is released. Every getter and setter
 * copies its field under that same lock.
 */
#include "http/HCNetworkQueue.h"

#include "http/HCException.h"
#include "http/HCHTTPRequest.h"
#include "http/HCNetworkQueueDelegate.h"

// The queue is suspended from the start, so requests can be added, counted and given HEAD twins
// before any of them starts; go() lifts the suspension.
HCNetworkQueue::HCNetworkQueue() : HCOperationQueue(kMaxConcurrentRequests) { setSuspended(true); }

// operations() returns a snapshot of the running and waiting operations, so each request's queue
// pointer is cleared without holding the base queue's lock.
HCNetworkQueue::~HCNetworkQueue() {
    // The requests still held report to nobody from now on.
    for (const auto& op : operations())
        if (auto request = std::dynamic_pointer_cast<HCHTTPRequest>(op)) request->setQueue({});
}

// Callers must hold the queue through a shared_ptr like this one, because self() relies on
// shared_from_this, which fails for a queue that is not owned that way.
std::shared_ptr<HCNetworkQueue> HCNetworkQueue::queue() { return std::make_shared<HCNetworkQueue>(); }

std::shared_ptr<HCNetworkQueue> HCNetworkQueue::self() {
    // shared_from_this gives a pointer to the base that enables it; the static cast back down
    // holds because this object is an HCNetworkQueue.
    return std::static_pointer_cast<HCNetworkQueue>(shared_from_this());
}

std::shared_ptr<HCNetworkQueue> HCNetworkQueue::copyWithZone() const {
    auto copy = std::make_shared<HCNetworkQueue>();
    // Only this queue's lock is taken, because the new copy cannot yet be reached from anywhere
    // else.
    std::lock_guard<std::mutex> lock(mutex_);
    copy->delegate_ = delegate_;
    copy->requestDidStartSelector_ = requestDidStartSelector_;
    copy->requestDidReceiveResponseHeadersSelector_ = requestDidReceiveResponseHeadersSelector_;
    copy->requestWillRedirectSelector_ = requestWillRedirectSelector_;
    copy->requestDidFinishSelector_ = requestDidFinishSelector_;
    copy->requestDidFailSelector_ = requestDidFailSelector_;
    copy->queueDidFinishSelector_ = queueDidFinishSelector_;
    copy->uploadProgressDelegate_ = uploadProgressDelegate_;
    copy->downloadProgressDelegate_ = downloadProgressDelegate_;
    copy->shouldCancelAllRequestsOnFailure_ = shouldCancelAllRequestsOnFailure_;
    copy->showAccurateProgress_ = showAccurateProgress_;
    copy->userInfo_ = userInfo_;
    return copy;
}

void HCNetworkQueue::go() { setSuspended(false); }

void HCNetworkQueue::reset() {
    // Cancelling first also zeroes the byte counters through the override. Any events those
    // cancellations raise after the clearing below are told to nobody.
    cancelAllOperations();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        delegate_.reset();
        uploadProgressDelegate_.reset();
        downloadProgressDelegate_.reset();
        requestDidStartSelector_.clear();
        requestDidReceiveResponseHeadersSelector_.clear();
        requestDidFailSelector_.clear();
        requestDidFinishSelector_.clear();
        queueDidFinishSelector_.clear();
    }
    // The base cancel has already started the cancelled requests, since a cancelled operation
    // counts as ready. Suspending afterwards therefore holds back only requests added later, which
    // wait for go().
    setSuspended(true);
}

void HCNetworkQueue::cancelAllOperations() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // These are zeroed under the lock before cancelling, so progress for requests added
        // afterwards starts from nothing.
        bytesUploadedSoFar_ = 0;
        totalBytesToUpload_ = 0;
        bytesDownloadedSoFar_ = 0;
        totalBytesToDownload_ = 0;
    }
    HCOperationQueue::cancelAllOperations();
}

void HCNetworkQueue::setUploadProgressDelegate(std::weak_ptr<HCProgressDelegate> indicator) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        uploadProgressDelegate_ = indicator;
    }
    // The indicator is called after the lock is released, because it is outside code and mutex_ is
    // never held while calling out.
    resetProgressDelegate(indicator);
}

void HCNetworkQueue::setDownloadProgressDelegate(std::weak_ptr<HCProgressDelegate> indicator) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        downloadProgressDelegate_ = indicator;
    }
    resetProgressDelegate(indicator);
}

std::shared_ptr<HCProgressDelegate> HCNetworkQueue::uploadProgressDelegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return uploadProgressDelegate_.lock();
}

std::shared_ptr<HCProgressDelegate> HCNetworkQueue::downloadProgressDelegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return downloadProgressDelegate_.lock();
}

void HCNetworkQueue::resetProgressDelegate(const std::weak_ptr<HCProgressDelegate>& indicator) {
    // Reporting 0 out of 1 shows empty progress without handing the indicator a total of 0.
    HCHTTPRequest::updateProgressIndicator(indicator, 0, 1);
}

// --- Adding -------------------------------------------------------------------------------

void HCNetworkQueue::addOperation(std::shared_ptr<HCOperation> operation) {
    // dynamic_pointer_cast yields null for any other operation type, and a null operation also
    // ends in the throw.
    auto request = std::dynamic_pointer_cast<HCHTTPRequest>(operation);
    if (!request)
        throw HCException(kInvalidRequestException,
                          "Attempted to add an object that was not an HCHTTPRequest to an HCNetworkQueue");
    bool accurate;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++requestsCount_;
        // The setting is read once under the lock, so the request's own flag and the totals it
        // adds to agree even if the setting changes meanwhile.
        accurate = showAccurateProgress_;
    }
    if (accurate) {
        request->buildPostBody();
        // A twin is made only for GETs added while the queue is still suspended; otherwise no twin
        // is made.
        if (request->requestMethod() == "GET" && isSuspended()) {
            // The size is known before the download starts: the request
            // waits for its twin, which runs first.
            auto head = request->HEADRequest();
            addHEADOperation(head);
            // The dependency is added before the GET itself reaches the base queue, so
            // startWaitingOperations never finds the GET ready ahead of its twin.
            request->addDependency(head);
            // The shared download indicator is zeroed when this request asks for it, and the
            // request's flag is then cleared.
            if (request->shouldResetDownloadProgress()) {
                resetProgressDelegate(downloadProgressDelegate());
                request->setShouldResetDownloadProgress(false);
            }
        }
        request->buildPostBody();
        std::lock_guard<std::mutex> lock(mutex_);
        // Example: two requests with post bodies of 100 and 300 bytes make totalBytesToUpload_
        // 400; a later didSendBytes of 100 then shows 100 of 400.
        totalBytesToUpload_ += request->postLength();
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        // Without accurate progress, each request weighs one unit in each direction: three
        // requests make both totals 3.
        totalBytesToDownload_ += 1;
        totalBytesToUpload_ += 1;
    }
    if (request->shouldResetUploadProgress()) {
        resetProgressDelegate(uploadProgressDelegate());
        request->setShouldResetUploadProgress(false);
    }
    request->setShowAccurateProgress(accurate);
    // From here on, the request sends its events to this queue as well as to its own delegate.
    request->setQueue(std::static_pointer_cast<HCHTTPRequestDelegate>(self()));
    // The base addOperation is called by name rather than the override, so the request is not
    // counted a second time.
    HCOperationQueue::addOperation(std::move(request));
}

void HCNetworkQueue::addHEADOperation(std::shared_ptr<HCOperation> operation) {
    auto request = std::dynamic_pointer_cast<HCHTTPRequest>(operation);
    // Non-requests return silently, unlike in addOperation. The twin is neither counted in
    // requestsCount_ nor added to the byte totals.
    if (!request) return;
    // The method is set to HEAD whatever the twin came with, and the twin gets accurate progress
    // whatever the queue's setting is.
    request->setRequestMethod("HEAD");
    request->setQueuePriority(kHEADRequestPriority);
    request->setShowAccurateProgress(true);
    request->setQueue(std::static_pointer_cast<HCHTTPRequestDelegate>(self()));
    HCOperationQueue::addOperation(std::move(request));
}

// --- Events -------------------------------------------------------------------------------

void HCNetworkQueue::tellDelegate(const std::string& selector, HCHTTPRequest& request, const pf::Value& argument) {
    // An empty selector means the event is not wanted. The delegate is locked into a shared_ptr
    // only for this call; if it is already gone, nothing is told.
    if (selector.empty()) return;
    auto d = delegate();
    if (d && d->respondsToSelector(selector)) d->performSelector(selector, request, argument);
}

bool HCNetworkQueue::countOut() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Example: after three adds the count is 3, and the third finish or failure brings it to 0 and
    // returns true.
    --requestsCount_;
    return requestsCount_ == 0;
}

void HCNetworkQueue::tellQueueFinished() {
    // The selector is copied under the lock before the delegate is called, so a setter on another
    // thread cannot change it mid-call.
    const std::string selector = queueDidFinishSelector();
    if (selector.empty()) return;
    auto d = delegate();
    if (d && d->respondsToSelector(selector)) d->performSelector_withQueue(selector, *this);
}

void HCNetworkQueue::requestStarted(HCHTTPRequest& request) {
    tellDelegate(requestDidStartSelector(), request, {});
}

void HCNetworkQueue::request_didReceiveResponseHeaders(HCHTTPRequest& request, const pf::Dictionary& headers) {
    tellDelegate(requestDidReceiveResponseHeadersSelector(), request, pf::Value(headers));
}

void HCNetworkQueue::request_willRedirectToURL(HCHTTPRequest& request, const std::string& url) {
    tellDelegate(requestWillRedirectSelector(), request, pf::Value(url));
}

void HCNetworkQueue::requestFinished(HCHTTPRequest& request) {
    // The request is counted out before the delegate hears of the finish, so requestsCount()
    // already leaves it out during that call. The queue-finish message follows the request's own
    // message.
    const bool none = countOut();
    tellDelegate(requestDidFinishSelector(), request, {});
    if (none) tellQueueFinished();
}

void HCNetworkQueue::requestFailed(HCHTTPRequest& request) {
    const bool none = countOut();
    tellDelegate(requestDidFailSelector(), request, {});
    if (none) tellQueueFinished();
    // The check runs after the delegate is told. When the failed request was the last one, nothing
    // is cancelled; otherwise the rest are cancelled unless the setting is off. A delegate can
    // turn the setting off during the failure call to keep the rest going.
    if (shouldCancelAllRequestsOnFailure() && requestsCount() >= 1) cancelAllOperations();
}

void HCNetworkQueue::authenticationNeededForRequest(HCHTTPRequest& request) {
    // These use fixed names rather than selector fields, the same names respondsToSelector checks
    // for.
    tellDelegate("authenticationNeededForRequest:", request, {});
}

void HCNetworkQueue::proxyAuthenticationNeededForRequest(HCHTTPRequest& request) {
    tellDelegate("proxyAuthenticationNeededForRequest:", request, {});
}

// The request argument is unused because progress is summed over all requests. Values are copied
// under the lock, and the indicator is called after the lock is released.
void HCNetworkQueue::request_didReceiveBytes(HCHTTPRequest&, long long bytes) {
    std::weak_ptr<HCProgressDelegate> indicator;
    std::uint64_t soFar, total;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A negative byte count converts to a huge unsigned value and the sum wraps, which
        // subtracts: 500 plus -200 gives 300.
        bytesDownloadedSoFar_ += static_cast<std::uint64_t>(bytes);
        soFar = bytesDownloadedSoFar_;
        total = totalBytesToDownload_;
        indicator = downloadProgressDelegate_;
    }
    // An indicator that is gone is skipped, but the counter has still moved.
    if (!indicator.expired()) HCHTTPRequest::updateProgressIndicator(indicator, soFar, total);
}

void HCNetworkQueue::request_didSendBytes(HCHTTPRequest&, long long bytes) {
    std::weak_ptr<HCProgressDelegate> indicator;
    std::uint64_t soFar, total;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytesUploadedSoFar_ += static_cast<std::uint64_t>(bytes);
        soFar = bytesUploadedSoFar_;
        total = totalBytesToUpload_;
        indicator = uploadProgressDelegate_;
    }
    if (!indicator.expired()) HCHTTPRequest::updateProgressIndicator(indicator, soFar, total);
}

void HCNetworkQueue::request_incrementDownloadSizeBy(HCHTTPRequest&, long long bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Raises the download total; a negative amount lowers it through the same wrap-around.
    totalBytesToDownload_ += static_cast<std::uint64_t>(bytes);
}

void HCNetworkQueue::request_incrementUploadSizeBy(HCHTTPRequest&, long long bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    totalBytesToUpload_ += static_cast<std::uint64_t>(bytes);
}

bool HCNetworkQueue::respondsToSelector(const std::string& selector) const {
    // These are claimed only when the delegate itself answers them, because the queue forwards
    // them under the same names.
    if (selector == "authenticationNeededForRequest:" || selector == "proxyAuthenticationNeededForRequest:") {
        auto d = delegate();
        return d && d->respondsToSelector(selector);
    }
    if (selector == "request:willRedirectToURL:") {
        const std::string redirect = requestWillRedirectSelector();
        auto d = delegate();
        return !redirect.empty() && d && d->respondsToSelector(redirect);
    }
    // Every other event the queue handles itself by counting, summing or forwarding, so these
    // names are claimed whether or not the matching selector is set.
    return selector == "requestStarted:" || selector == "request:didReceiveResponseHeaders:" ||
           selector == "requestFinished:" || selector == "requestFailed:" || selector == "request:didReceiveBytes:" ||
           selector == "request:didSendBytes:" || selector == "request:incrementDownloadSizeBy:" ||
           selector == "request:incrementUploadSizeBy:";
}

// --- Fields -------------------------------------------------------------------------------

std::shared_ptr<HCNetworkQueueDelegate> HCNetworkQueue::delegate() const {
    // Returns null once the delegate has been destroyed; each caller here checks before using it.
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

void HCNetworkQueue::setDelegate(std::weak_ptr<HCNetworkQueueDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
}

namespace {

// Each getter returns a copy taken under mutex_, so strings and the dictionary are never read
// while a setter writes them.
template <class T>
T readLocked(std::mutex& mutex, const T& field) {
    std::lock_guard<std::mutex> lock(mutex);
    return field;
}

// The value is taken by value and moved in, so a setter's argument is built outside the lock.
template <class T>
void writeLocked(std::mutex& mutex, T& field, T value) {
    std::lock_guard<std::mutex> lock(mutex);
    field = std::move(value);
}

}  // namespace

std::string HCNetworkQueue::requestDidStartSelector() const { return readLocked(mutex_, requestDidStartSelector_); }
void HCNetworkQueue::setRequestDidStartSelector(std::string s) { writeLocked(mutex_, requestDidStartSelector_, std::move(s)); }
std::string HCNetworkQueue::requestDidReceiveResponseHeadersSelector() const {
    return readLocked(mutex_, requestDidReceiveResponseHeadersSelector_);
}
void HCNetworkQueue::setRequestDidReceiveResponseHeadersSelector(std::string s) {
    writeLocked(mutex_, requestDidReceiveResponseHeadersSelector_, std::move(s));
}
std::string HCNetworkQueue::requestWillRedirectSelector() const { return readLocked(mutex_, requestWillRedirectSelector_); }
void HCNetworkQueue::setRequestWillRedirectSelector(std::string s) {
    writeLocked(mutex_, requestWillRedirectSelector_, std::move(s));
}
std::string HCNetworkQueue::requestDidFinishSelector() const { return readLocked(mutex_, requestDidFinishSelector_); }
void HCNetworkQueue::setRequestDidFinishSelector(std::string s) { writeLocked(mutex_, requestDidFinishSelector_, std::move(s)); }
std::string HCNetworkQueue::requestDidFailSelector() const { return readLocked(mutex_, requestDidFailSelector_); }
void HCNetworkQueue::setRequestDidFailSelector(std::string s) { writeLocked(mutex_, requestDidFailSelector_, std::move(s)); }
std::string HCNetworkQueue::queueDidFinishSelector() const { return readLocked(mutex_, queueDidFinishSelector_); }
void HCNetworkQueue::setQueueDidFinishSelector(std::string s) { writeLocked(mutex_, queueDidFinishSelector_, std::move(s)); }

std::uint64_t HCNetworkQueue::bytesUploadedSoFar() const { return readLocked(mutex_, bytesUploadedSoFar_); }
void HCNetworkQueue::setBytesUploadedSoFar(std::uint64_t b) { writeLocked(mutex_, bytesUploadedSoFar_, b); }
std::uint64_t HCNetworkQueue::totalBytesToUpload() const { return readLocked(mutex_, totalBytesToUpload_); }
void HCNetworkQueue::setTotalBytesToUpload(std::uint64_t b) { writeLocked(mutex_, totalBytesToUpload_, b); }
std::uint64_t HCNetworkQueue::bytesDownloadedSoFar() const { return readLocked(mutex_, bytesDownloadedSoFar_); }
void HCNetworkQueue::setBytesDownloadedSoFar(std::uint64_t b) { writeLocked(mutex_, bytesDownloadedSoFar_, b); }
std::uint64_t HCNetworkQueue::totalBytesToDownload() const { return readLocked(mutex_, totalBytesToDownload_); }
void HCNetworkQueue::setTotalBytesToDownload(std::uint64_t b) { writeLocked(mutex_, totalBytesToDownload_, b); }
bool HCNetworkQueue::shouldCancelAllRequestsOnFailure() const { return readLocked(mutex_, shouldCancelAllRequestsOnFailure_); }
void HCNetworkQueue::setShouldCancelAllRequestsOnFailure(bool c) { writeLocked(mutex_, shouldCancelAllRequestsOnFailure_, c); }
std::int32_t HCNetworkQueue::requestsCount() const { return readLocked(mutex_, requestsCount_); }
bool HCNetworkQueue::showAccurateProgress() const { return readLocked(mutex_, showAccurateProgress_); }
void HCNetworkQueue::setShowAccurateProgress(bool a) { writeLocked(mutex_, showAccurateProgress_, a); }
pf::Dictionary HCNetworkQueue::userInfo() const { return readLocked(mutex_, userInfo_); }
void HCNetworkQueue::setUserInfo(pf::Dictionary info) { writeLocked(mutex_, userInfo_, std::move(info)); }
