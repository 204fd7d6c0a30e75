#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "http/HCHTTPRequestDelegate.h"
#include "http/HCOperationQueue.h"
#include "http/HCProgressDelegate.h"
#include "platform/foundation/Value.h"

class HCHTTPRequest;
class HCNetworkQueueDelegate;

// A queue of HTTP requests of its owner's own: it starts suspended (nothing
// runs before go()), runs at most 4 requests at once, counts the requests
// added and not yet finished or failed, adds their upload and download
// progress up into one pair of progress indicators, hands each request's
// events on to one delegate under the names set in its selector fields, and
// by default cancels the remaining requests as soon as one fails.
//
// Each request added reports to the queue (HCHTTPRequest::setQueue) besides
// its own delegate and blocks. The queue-finish selector is sent, with the
// queue, every time the count of unfinished requests falls to 0.
//
// Progress: with showAccurateProgress() the totals are bytes (a "GET" added
// while the queue is suspended first asks for the size with a "HEAD" twin
// that it waits for); without, every request counts as one unit each way.
//
// Ownership: the owner holds the queue through std::shared_ptr (the requests
// point back to it weakly). The delegate and the progress indicators are not
// kept alive by the queue.
//
// Thread safety: the requests' events reach the queue on the main thread,
// so the delegate and the indicators are told there. The owner may add
// requests and read or set the fields from any one thread at a time
// (normally the main thread); the fields are guarded by a lock that is never
// held while the queue calls out.
class HCNetworkQueue : public HCOperationQueue, public HCHTTPRequestDelegate, public HCProgressDelegate {
public:
    static constexpr int kMaxConcurrentRequests = 4;
    // Raised by addOperation() for an operation that is not a request.
    static constexpr const char* kInvalidRequestException = "AttemptToAddInvalidRequest";
    // The queue priority of the "HEAD" twins: they go before everything.
    static constexpr int kHEADRequestPriority = 10;

    // Suspended, 4 at a time, cancelling the rest on a failure.
    HCNetworkQueue();
    ~HCNetworkQueue() override;
    static std::shared_ptr<HCNetworkQueue> queue();

    // A new queue with this one's delegate, selectors, progress indicators,
    // failure and progress settings and a copy of userInfo; its counters
    // start at 0.
    std::shared_ptr<HCNetworkQueue> copyWithZone() const;

    // Lets the queue run its requests.
    void go();
    // Cancels every request, forgets the delegate, both indicators and the
    // start, headers, failure, finish and queue-finish selectors, and
    // suspends the queue again, ready for new requests.
    void reset();
    // Zeroes the four byte counters, then cancels every request.
    void cancelAllOperations() override;

    // Takes a request (an HCHTTPRequest; anything else raises
    // HCException kInvalidRequestException), counts it into requestsCount()
    // and the progress totals, and queues it.
    void addOperation(std::shared_ptr<HCOperation> operation) override;
    // Queues the "HEAD" twin of a request, first in line and not counted.
    // Anything that is not a request is ignored.
    void addHEADOperation(std::shared_ptr<HCOperation> operation);

    // Setting an indicator also sets it to 0.
    void setUploadProgressDelegate(std::weak_ptr<HCProgressDelegate> indicator);
    void setDownloadProgressDelegate(std::weak_ptr<HCProgressDelegate> indicator);
    std::shared_ptr<HCProgressDelegate> uploadProgressDelegate() const;
    std::shared_ptr<HCProgressDelegate> downloadProgressDelegate() const;
    // Sets the indicator's progress to 0 when it answers "setProgress:".
    static void resetProgressDelegate(const std::weak_ptr<HCProgressDelegate>& indicator);

    // --- The requests' events (main thread) -----------------------------------

    void requestStarted(HCHTTPRequest& request) override;
    void request_didReceiveResponseHeaders(HCHTTPRequest& request, const pf::Dictionary& headers) override;
    void request_willRedirectToURL(HCHTTPRequest& request, const std::string& url) override;
    void requestFinished(HCHTTPRequest& request) override;
    void requestFailed(HCHTTPRequest& request) override;
    void authenticationNeededForRequest(HCHTTPRequest& request) override;
    void proxyAuthenticationNeededForRequest(HCHTTPRequest& request) override;
    void request_didReceiveBytes(HCHTTPRequest& request, long long bytes) override;
    void request_didSendBytes(HCHTTPRequest& request, long long bytes) override;
    void request_incrementDownloadSizeBy(HCHTTPRequest& request, long long bytes) override;
    void request_incrementUploadSizeBy(HCHTTPRequest& request, long long bytes) override;

    // For the requests, which ask before they tell: the queue takes part in
    // credentials only when its delegate does, and confirms redirects only
    // when the redirect selector is set and the delegate answers it.
    bool respondsToSelector(const std::string& selector) const override;

    // --- Fields -----------------------------------------------------------------

    std::shared_ptr<HCNetworkQueueDelegate> delegate() const;
    void setDelegate(std::weak_ptr<HCNetworkQueueDelegate> delegate);
    // The names under which the delegate is told; empty: not told.
    std::string requestDidStartSelector() const;
    void setRequestDidStartSelector(std::string selector);
    std::string requestDidReceiveResponseHeadersSelector() const;
    void setRequestDidReceiveResponseHeadersSelector(std::string selector);
    std::string requestWillRedirectSelector() const;
    void setRequestWillRedirectSelector(std::string selector);
    std::string requestDidFinishSelector() const;
    void setRequestDidFinishSelector(std::string selector);
    std::string requestDidFailSelector() const;
    void setRequestDidFailSelector(std::string selector);
    std::string queueDidFinishSelector() const;
    void setQueueDidFinishSelector(std::string selector);

    std::uint64_t bytesUploadedSoFar() const;
    void setBytesUploadedSoFar(std::uint64_t bytes);
    std::uint64_t totalBytesToUpload() const;
    void setTotalBytesToUpload(std::uint64_t bytes);
    std::uint64_t bytesDownloadedSoFar() const;
    void setBytesDownloadedSoFar(std::uint64_t bytes);
    std::uint64_t totalBytesToDownload() const;
    void setTotalBytesToDownload(std::uint64_t bytes);
    bool shouldCancelAllRequestsOnFailure() const;
    void setShouldCancelAllRequestsOnFailure(bool cancel);
    // Requests added and not yet finished or failed.
    std::int32_t requestsCount() const;
    bool showAccurateProgress() const;
    void setShowAccurateProgress(bool accurate);
    pf::Dictionary userInfo() const;
    void setUserInfo(pf::Dictionary info);

private:
    // Tells the delegate `selector` about `request` when the selector is
    // set and the delegate answers it.
    void tellDelegate(const std::string& selector, HCHTTPRequest& request, const pf::Value& argument);
    // Counts a finished or failed request out; true when none is left.
    bool countOut();
    void tellQueueFinished();
    std::shared_ptr<HCNetworkQueue> self();

    mutable std::mutex mutex_;  // guards every field below; never held while calling out
    std::weak_ptr<HCNetworkQueueDelegate> delegate_;
    std::string requestDidStartSelector_;
    std::string requestDidReceiveResponseHeadersSelector_;
    std::string requestWillRedirectSelector_;
    std::string requestDidFinishSelector_;
    std::string requestDidFailSelector_;
    std::string queueDidFinishSelector_;
    std::weak_ptr<HCProgressDelegate> uploadProgressDelegate_;
    std::weak_ptr<HCProgressDelegate> downloadProgressDelegate_;
    // Unsigned as the progress operations keep them: a request that takes
    // back bytes it counted (a retry) subtracts through wrap-around.
    std::uint64_t bytesUploadedSoFar_ = 0;
    std::uint64_t totalBytesToUpload_ = 0;
    std::uint64_t bytesDownloadedSoFar_ = 0;
    std::uint64_t totalBytesToDownload_ = 0;
    bool shouldCancelAllRequestsOnFailure_ = true;
    std::int32_t requestsCount_ = 0;
    bool showAccurateProgress_ = false;
    pf::Dictionary userInfo_;
};
