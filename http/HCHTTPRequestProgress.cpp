// Progress reports, the bandwidth limit and the network activity count, as
// a request's work calls on them; the limit and the count themselves are
// HCBandwidthThrottle's and HCNetworkActivity's.

#include "core/util/NetReachability.h"
#include "http/HCBandwidthThrottle.h"
#include "http/HCHTTPRequest.h"
#include "http/HCHTTPRequestDelegate.h"
#include "http/HCNetworkActivity.h"
#include "http/HCProgressDelegate.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/net/HTTPReadStream.h"

namespace {

// Progress, bandwidth and network-activity methods of HCHTTPRequest, mostly forwarding to the
// shared HCBandwidthThrottle and HCNetworkActivity objects. Scheduling and unscheduling the read
// stream keep the activity count paired through the readStreamIsScheduled_ flag, and
// performThrottling uses that pair to pause and resume a stream against the throttle's wake-up
// time. WWAN throttling sets a limit, subscribes once to reachability notifications and re-reads
// the network state on each change. Progress goes first to the queue, then to the delegate, then
// to blocks and indicators, all on the main thread, while cancelledLock_ and then the progress
// lock are held.
constexpr std::uint64_t kWWANBandwidthLimit = 14800;

// Who is told when the network changes, for the limit on the mobile data
// network. Never destroyed: a notification may still come at exit.
struct ReachabilityState {
    std::mutex mutex;  // guards the two fields below
    std::shared_ptr<NetReachability> reachability;
    // Zero means no observer is registered; both register and unsubscribe test and reset against
    // it.
    pf::NotificationCenter::Token observer = 0;
};

ReachabilityState& reachabilityState() {
    // A function-local static is initialised once even when first reached from several threads at
    // once.
    static auto* state = new ReachabilityState;
    return *state;
}

}  // namespace

// --- Network activity -------------------------------------------------------------

void HCHTTPRequest::scheduleReadStream() {
    // The flag keeps each streamScheduled call matched by exactly one streamUnscheduled, so
    // repeated calls do not inflate the activity count.
    if (!hasReadStream() || readStreamIsScheduled_) return;
    HCNetworkActivity::shared().streamScheduled();
    lastActivityTime_ = pf::Clock::now();
    if (readStream_) {
        // The loop is remembered so unscheduling removes the stream from the loop it was added to,
        // whichever thread unschedules it.
        streamLoop_ = pf::RunLoop::currentShared();
        readStream_->scheduleInRunLoop(streamLoop_, runLoopMode_);
    }
    // Set even when readStream_ is null but hasReadStream() is true, so unscheduleReadStream still
    // gives back the count taken above.
    readStreamIsScheduled_ = true;
}

void HCHTTPRequest::unscheduleReadStream() {
    if (!readStreamIsScheduled_) return;
    HCNetworkActivity::shared().streamUnscheduled();
    // The activity count drops whether or not there is a stream and loop to detach from.
    if (readStream_ && streamLoop_) readStream_->unscheduleFromRunLoop(streamLoop_, runLoopMode_);
    readStreamIsScheduled_ = false;
}

bool HCHTTPRequest::isNetworkInUse() { return HCNetworkActivity::shared().isNetworkInUse(); }
void HCHTTPRequest::setShouldUpdateNetworkActivityIndicator(bool update) {
    HCNetworkActivity::shared().setShouldUpdateIndicator(update);
}
void HCHTTPRequest::showNetworkActivityIndicator() { HCNetworkActivity::shared().showIndicator(); }
void HCHTTPRequest::hideNetworkActivityIndicator() { HCNetworkActivity::shared().hideIndicator(); }
void HCHTTPRequest::hideNetworkActivityIndicatorAfterDelay() { HCNetworkActivity::shared().hideIndicatorAfterDelay(); }
void HCHTTPRequest::hideNetworkActivityIndicatorIfNeeeded() { HCNetworkActivity::shared().hideIndicatorIfNeeded(); }

// --- Bandwidth ----------------------------------------------------------------------

bool HCHTTPRequest::isBandwidthThrottled() { return HCBandwidthThrottle::shared().isBandwidthThrottled(); }
std::uint64_t HCHTTPRequest::maxBandwidthPerSecond() { return HCBandwidthThrottle::shared().maxBandwidthPerSecond(); }
void HCHTTPRequest::setMaxBandwidthPerSecond(std::uint64_t bytes) {
    HCBandwidthThrottle::shared().setMaxBandwidthPerSecond(bytes);
}
void HCHTTPRequest::incrementBandwidthUsedInLastSecond(std::uint64_t bytes) {
    HCBandwidthThrottle::shared().incrementBandwidthUsedInLastSecond(bytes);
}
std::uint64_t HCHTTPRequest::averageBandwidthUsedPerSecond() {
    return HCBandwidthThrottle::shared().averageBandwidthUsedPerSecond();
}
void HCHTTPRequest::measureBandwidthUsage() { HCBandwidthThrottle::shared().measureBandwidthUsage(); }
std::uint64_t HCHTTPRequest::maxUploadReadLength() { return HCBandwidthThrottle::shared().maxUploadReadLength(); }

// True applies kWWANBandwidthLimit. False stops listening for changes, clears the limit and both
// WWAN flags, but keeps the stored reachability object and its notifier.
void HCHTTPRequest::setShouldThrottleBandwidthForWWAN(bool throttle) {
    if (throttle) {
        throttleBandwidthForWWANUsingLimit(kWWANBandwidthLimit);
        return;
    }
    unsubscribeFromNetworkReachabilityNotifications();
    HCBandwidthThrottle& t = HCBandwidthThrottle::shared();
    t.setMaxBandwidthPerSecond(0);
    t.setThrottleOnlyOnWWAN(false);
    t.setThrottledByWWAN(false);
}

// The current network is checked right after subscribing, so the throttled-by-WWAN flag is correct
// before any change notification arrives.
void HCHTTPRequest::throttleBandwidthForWWANUsingLimit(std::uint64_t bytes) {
    HCBandwidthThrottle::shared().throttleForWWANUsingLimit(bytes);
    registerForNetworkReachabilityNotifications();
    reachabilityChanged();
}

void HCHTTPRequest::registerForNetworkReachabilityNotifications() {
    ReachabilityState& s = reachabilityState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The reachability object is created and its notifier started only on the first registration;
    // later calls reuse it.
    if (!s.reachability) {
        s.reachability = NetReachability::reachabilityForInternetConnection();
        if (s.reachability) s.reachability->startNotifier();
    }
    // Without this check, each repeated call would add another observer, and each change would be
    // handled several times.
    if (s.observer == 0)
        s.observer = pf::NotificationCenter::defaultCenter().addObserver(
            kReachabilityChangedNotification, [](const pf::Notification&) { reachabilityChanged(); });
}

void HCHTTPRequest::unsubscribeFromNetworkReachabilityNotifications() {
    ReachabilityState& s = reachabilityState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.observer != 0) pf::NotificationCenter::defaultCenter().removeObserver(s.observer);
    s.observer = 0;
}

// A fresh reachability object is queried, not the stored one; if none can be made, the answer is
// false.
bool HCHTTPRequest::isNetworkReachableViaWWAN() {
    auto reachability = NetReachability::reachabilityForInternetConnection();
    return reachability && reachability->currentReachabilityStatus() == ReachableViaWWAN;
}

void HCHTTPRequest::reachabilityChanged() { HCBandwidthThrottle::shared().setThrottledByWWAN(isNetworkReachableViaWWAN()); }

// Usage is measured first so isBandwidthThrottled reflects the latest bytes. When unthrottled, a
// stream paused earlier is scheduled again here.
void HCHTTPRequest::performThrottling() {
    if (!hasReadStream()) return;
    HCBandwidthThrottle& throttle = HCBandwidthThrottle::shared();
    throttle.measureBandwidthUsage();
    if (!throttle.isBandwidthThrottled()) {
        if (!readStreamIsScheduled_) scheduleReadStream();
        return;
    }
    // Decided and done under the bandwidth lock, so no other stream's
    // accounting moves in between.
    throttle.withWakeUpTime([this](std::optional<double> wakeUp) {
        // With no wake-up time, the stream is left as it is. Example: wake-up 10.5 at now 10.2
        // unschedules a scheduled stream; a later call at 10.6 schedules it again.
        if (!wakeUp) return;
        const double now = pf::Clock::now();
        if (readStreamIsScheduled_ && *wakeUp > now) {
            unscheduleReadStream();
        } else if (!readStreamIsScheduled_ && *wakeUp <= now) {
            scheduleReadStream();
        }
    });
}

// --- Progress -------------------------------------------------------------------------

void HCHTTPRequest::performSelector(const std::string& selector, const std::shared_ptr<HCProgressDelegate>& target,
                                    const std::shared_ptr<HCHTTPRequest>& request, long long amount) {
    // A null target is skipped; the lambda below holds copies of the shared pointers, so target
    // and request outlive this call until it runs.
    if (!target) return;
    pf::performOnMain(
        [selector, target, request, amount] {
            // The selector check runs on the main thread; an unmatched selector string calls
            // nothing.
            if (!target->respondsToSelector(selector)) return;
            if (selector == "request:didReceiveBytes:") {
                target->request_didReceiveBytes(*request, amount);
            } else if (selector == "request:didSendBytes:") {
                target->request_didSendBytes(*request, amount);
            } else if (selector == "request:incrementDownloadSizeBy:") {
                target->request_incrementDownloadSizeBy(*request, amount);
            } else if (selector == "request:incrementUploadSizeBy:") {
                target->request_incrementUploadSizeBy(*request, amount);
            }
        },
        pf::isMainThread());
}

void HCHTTPRequest::updateProgressIndicator(const std::weak_ptr<HCProgressDelegate>& indicator,
                                            unsigned long long progress, unsigned long long total) {
    std::lock_guard<std::recursive_mutex> lock(progressLock());
    // The indicator is held weakly; once it is gone nothing is shown. Example: progress 50 of
    // total 200 gives 0.25.
    auto target = indicator.lock();
    if (!target) return;
    // Nothing expected counts as nothing done.
    const float value = total == 0 ? 0.0f : static_cast<float>(static_cast<double>(progress) / static_cast<double>(total));
    pf::performOnMain(
        [target, value] {
            if (target->respondsToSelector("setProgress:")) target->setProgress(value);
        },
        pf::isMainThread());
}

void HCHTTPRequest::tellProgressTargets(const char* selector, const std::shared_ptr<HCProgressDelegate>& delegate,
                                        long long amount) {
    auto request = self();
    // The queue hears first, and only if it is itself a HCProgressDelegate; the delegate may be
    // null and is then skipped.
    if (auto q = std::dynamic_pointer_cast<HCProgressDelegate>(queue())) performSelector(selector, q, request, amount);
    performSelector(selector, delegate, request, amount);
}

// The progress operations take cancelledLock before the progress lock, in
// the order the request's own thread takes them.

void HCHTTPRequest::updateProgressIndicators() {
    // Upload must run first: only the download side sets updatedProgress_, and in the non-accurate
    // mode a set flag would stop the upload's one-unit report.
    updateUploadProgress();
    updateDownloadProgress();
}

void HCHTTPRequest::updateUploadProgress() {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    std::lock_guard<std::recursive_mutex> progress(progressLock());
    // A cancelled request reports no further progress.
    if (cancelled_) return;
    auto delegate = progress_.uploadDelegate.lock();
    const ProgressBlock block = blocks_.bytesSent;
    if (!progress_.showAccurateProgress) {
        // One unit for the whole body, counted when the request is over.
        if (complete_ && !updatedProgress_) {
            tellProgressTargets("request:didSendBytes:", delegate, 1);
            if (block) performBlockOnMainThread([block] { block(1, 1); });
            updateProgressIndicator(progress_.uploadDelegate, 1, 1);
        }
        return;
    }
    // The first count short of the whole body is what the transport's send
    // buffer took at once: it is not progress yet.
    if (uploadBufferSize_ == 0 && response_.totalBytesSent > 0 && response_.totalBytesSent != body_.postLength) {
        uploadBufferSize_ = response_.totalBytesSent;
        incrementUploadSizeBy(-static_cast<long long>(uploadBufferSize_));
    }
    // Counts at or below the buffer size count as zero, never negative.
    auto counted = [this](std::uint64_t bytes) { return bytes > uploadBufferSize_ ? bytes - uploadBufferSize_ : 0; };
    const long long amount =
        static_cast<long long>(counted(response_.totalBytesSent)) - static_cast<long long>(counted(response_.lastBytesSent));
    if (amount != 0) {
        tellProgressTargets("request:didSendBytes:", delegate, amount);
        const unsigned long long total = body_.postLength;
        if (block) performBlockOnMainThread([block, amount, total] { block(amount, total); });
    }
    // The fraction leaves the buffer out on both sides: with a buffer of 256, 600 sent of 1000
    // shows 344/744.
    updateProgressIndicator(progress_.uploadDelegate, counted(response_.totalBytesSent), counted(body_.postLength));
}

void HCHTTPRequest::updateDownloadProgress() {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    std::lock_guard<std::recursive_mutex> progress(progressLock());
    if (cancelled_) return;
    auto delegate = progress_.downloadDelegate.lock();
    const ProgressBlock block = blocks_.bytesReceived;
    if (!progress_.showAccurateProgress) {
        if (complete_ && !updatedProgress_) {
            tellProgressTargets("request:didReceiveBytes:", delegate, 1);
            if (block) performBlockOnMainThread([block] { block(1, 1); });
            updateProgressIndicator(progress_.downloadDelegate, 1, 1);
            updatedProgress_ = true;
        }
        return;
    }
    // A resumed download adds what was already on disk: content length 800 plus 200 partial gives
    // 1000, and 300 read shows 500/1000.
    const unsigned long long total = response_.contentLength + response_.partialDownloadSize;
    const long long amount = static_cast<long long>(response_.totalBytesRead) - static_cast<long long>(response_.lastBytesRead);
    if (amount != 0) {
        tellProgressTargets("request:didReceiveBytes:", delegate, amount);
        if (block) performBlockOnMainThread([block, amount, total] { block(amount, total); });
    }
    // Storing the read count here makes the next call report only bytes read since this one.
    response_.lastBytesRead = response_.totalBytesRead;
    updateProgressIndicator(progress_.downloadDelegate, response_.totalBytesRead + response_.partialDownloadSize, total);
}

void HCHTTPRequest::incrementUploadSizeBy(long long bytes) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    std::lock_guard<std::recursive_mutex> progress(progressLock());
    tellProgressTargets("request:incrementUploadSizeBy:", progress_.uploadDelegate.lock(), bytes);
    if (auto block = blocks_.uploadSizeIncremented) performBlockOnMainThread([block, bytes] { block(bytes); });
}

void HCHTTPRequest::incrementDownloadSizeBy(long long bytes) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    std::lock_guard<std::recursive_mutex> progress(progressLock());
    tellProgressTargets("request:incrementDownloadSizeBy:", progress_.downloadDelegate.lock(), bytes);
    if (auto block = blocks_.downloadSizeIncremented) performBlockOnMainThread([block, bytes] { block(bytes); });
}

void HCHTTPRequest::removeUploadProgressSoFar() {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    std::lock_guard<std::recursive_mutex> progress(progressLock());
    // The full amount sent so far is reported as a negative send, so listeners take back
    // everything; with nothing sent, only the indicator is reset to 0 of 1.
    const long long amount = -static_cast<long long>(response_.totalBytesSent);
    if (amount != 0) {
        tellProgressTargets("request:didSendBytes:", progress_.uploadDelegate.lock(), amount);
        const unsigned long long total = body_.postLength;
        if (auto block = blocks_.bytesSent) performBlockOnMainThread([block, amount, total] { block(amount, total); });
    }
    updateProgressIndicator(progress_.uploadDelegate, 0, 1);
}
