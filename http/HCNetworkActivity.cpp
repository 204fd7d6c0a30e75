/*
 * Counts the scheduled network streams process-wide and drives an optional indicator callback from
 * that count. Each scheduled stream shows the indicator when updating is enabled. When the count
 * drops to zero, a hide is posted to the main thread after kHideDelay and happens only if the
 * count is still zero then. All state sits behind mutex_, and every indicator call runs on the
 * main thread.
 */
#include "http/HCNetworkActivity.h"

#include <cassert>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"

HCNetworkActivity& HCNetworkActivity::shared() {
    // Never destroyed: requests may still end while the program exits.
    static auto* activity = new HCNetworkActivity;
    return *activity;
}

void HCNetworkActivity::setIndicator(Indicator indicator) {
    std::lock_guard<std::mutex> lock(mutex_);
    indicator_ = std::move(indicator);
}

void HCNetworkActivity::setShouldUpdateIndicator(bool update) {
    std::lock_guard<std::mutex> lock(mutex_);
    shouldUpdateIndicator_ = update;
}

void HCNetworkActivity::streamScheduled() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    if (shouldUpdateIndicator_) showLocked(true);
}

void HCNetworkActivity::streamUnscheduled() {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unmatched unschedule leaves the count at zero instead of going negative.
    if (count_ > 0) --count_;
    // Reaching zero starts the delayed hide whether or not updating is enabled.
    if (count_ == 0) pf::performOnMain([this] { hideIndicatorAfterDelay(); }, false);
}

bool HCNetworkActivity::isNetworkInUse() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_ > 0;
}

void HCNetworkActivity::showIndicator() {
    std::lock_guard<std::mutex> lock(mutex_);
    showLocked(true);
}

void HCNetworkActivity::hideIndicator() {
    std::lock_guard<std::mutex> lock(mutex_);
    showLocked(false);
}

void HCNetworkActivity::hideIndicatorAfterDelay() {
    assert(pf::isMainThread());
    pf::RunLoop::main().performAfter(kHideDelay, [this] { hideIndicatorIfNeeded(); });
}

void HCNetworkActivity::hideIndicatorIfNeeded() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) showLocked(false);
}

// The caller holds mutex_. The indicator is copied into the posted call, so a later setIndicator
// does not change calls already posted.
void HCNetworkActivity::showLocked(bool visible) {
    if (!indicator_) return;
    // Posted under the lock: the main thread sees the calls in the order
    // of the counts. On the main thread it runs at once.
    pf::performOnMain([indicator = indicator_, visible] { indicator(visible); }, pf::isMainThread());
}
