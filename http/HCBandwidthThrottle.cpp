/*
 * Keeps the process-wide byte count of request streams in one-second windows. Callers add bytes
 * with incrementBandwidthUsedInLastSecond(), and measureBandwidthUsage() closes a window once the
 * clock passes its end, pushing its count onto a short history whose mean becomes the average.
 * Under a limit, an overshoot in the open window or a used-up upload allowance sets a wake-up
 * time, which callers read through throttleWakeUpTime() or withWakeUpTime(). Every public member
 * takes the one mutex; the private Locked helpers expect it to be held already.
 */
#include "http/HCBandwidthThrottle.h"

#include <numeric>

#include "platform/foundation/Clock.h"

HCBandwidthThrottle& HCBandwidthThrottle::shared() {
    // Never destroyed: streams may still be read while the program exits.
    static auto* throttle = new HCBandwidthThrottle;
    return *throttle;
}

void HCBandwidthThrottle::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    maxBandwidthPerSecond_ = 0;
    usedInLastSecond_ = 0;
    measurementDate_.reset();
    usage_.clear();
    average_ = 0;
    wakeUpTime_.reset();
    throttledByWWAN_ = false;
    throttleOnlyOnWWAN_ = false;
}

bool HCBandwidthThrottle::throttledLocked() const {
    // A WWAN restriction in force throttles on its own; otherwise only a nonzero maximum with the
    // restriction off does. So throttleForWWANUsingLimit() leaves the limit dormant until
    // setThrottledByWWAN(true).
    return throttledByWWAN_ || (maxBandwidthPerSecond_ > 0 && !throttleOnlyOnWWAN_);
}

bool HCBandwidthThrottle::isBandwidthThrottled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return throttledLocked();
}

std::uint64_t HCBandwidthThrottle::maxBandwidthPerSecond() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxBandwidthPerSecond_;
}

void HCBandwidthThrottle::setMaxBandwidthPerSecond(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    maxBandwidthPerSecond_ = bytes;
}

void HCBandwidthThrottle::incrementBandwidthUsedInLastSecond(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    usedInLastSecond_ += bytes;
}

std::uint64_t HCBandwidthThrottle::bandwidthUsedInLastSecond() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return usedInLastSecond_;
}

std::uint64_t HCBandwidthThrottle::averageBandwidthUsedPerSecond() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return average_;
}

std::optional<double> HCBandwidthThrottle::measurementDate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return measurementDate_;
}

std::optional<double> HCBandwidthThrottle::throttleWakeUpTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return wakeUpTime_;
}

void HCBandwidthThrottle::recordBandwidthUsageLocked() {
    const double now = pf::Clock::now();
    // A window with no bytes empties the history, so the 0 pushed below leaves an average of 0 at
    // once.
    if (usedInLastSecond_ == 0) {
        usage_.clear();
    } else {
        // Whole seconds, negative once the window is a second or more
        // overdue; each dropped entry stands for one second of the gap.
        long long offset = measurementDate_ ? static_cast<long long>(*measurementDate_ - now) : 0;
        // Example: the window ended at 10.0 and now is 12.5, so the offset is -2 and two entries
        // go; at 10.3 the offset truncates to 0 and none go.
        while ((offset < 0 || usage_.size() > kUsageSeconds) && !usage_.empty()) {
            usage_.pop_front();
            offset += 1;
        }
    }
    usage_.push_back(usedInLastSecond_);
    // The next window ends one second after this call, not one second after the old end.
    measurementDate_ = now + 1;
    usedInLastSecond_ = 0;
    // The history holds at least the entry just pushed, so the division never divides by zero.
    average_ = std::accumulate(usage_.begin(), usage_.end(), std::uint64_t{0}) / usage_.size();
}

void HCBandwidthThrottle::measureBandwidthUsage() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!measurementDate_ || *measurementDate_ < pf::Clock::now()) recordBandwidthUsageLocked();
    // Right after a window is closed usedInLastSecond_ is 0, so only a count that already exceeds
    // the maximum within a still-open window moves the wake-up time.
    if (!throttledLocked() || maxBandwidthPerSecond_ == 0) return;
    if (usedInLastSecond_ > maxBandwidthPerSecond_) {
        // Asleep past the window's end in proportion to the overshoot.
        const double over = static_cast<double>(usedInLastSecond_ - maxBandwidthPerSecond_);
        // Example: with a maximum of 1000, 1500 bytes counted and the window ending at 10.0,
        // streams wake at 10.5.
        wakeUpTime_ = *measurementDate_ + over / static_cast<double>(maxBandwidthPerSecond_);
    }
}

std::uint64_t HCBandwidthThrottle::maxUploadReadLength() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (maxBandwidthPerSecond_ == 0) return 0;
    // Example: a maximum of 1000 gives reads of 250; with 900 counted that is cut to 100, with
    // 1200 to 0. Only the maximum is looked at here, not throttledLocked().
    std::uint64_t toRead = maxBandwidthPerSecond_ / 4;
    if (usedInLastSecond_ + toRead > maxBandwidthPerSecond_)
        toRead = usedInLastSecond_ < maxBandwidthPerSecond_ ? maxBandwidthPerSecond_ - usedInLastSecond_ : 0;
    // When nothing may be read, or the window has ended or never began, the wake-up time becomes
    // the window's end; it is cleared when there is no end.
    if (toRead == 0 || !measurementDate_ || *measurementDate_ < pf::Clock::now()) wakeUpTime_ = measurementDate_;
    return toRead;
}

void HCBandwidthThrottle::setThrottleOnlyOnWWAN(bool only) {
    std::lock_guard<std::mutex> lock(mutex_);
    throttleOnlyOnWWAN_ = only;
}

bool HCBandwidthThrottle::throttleOnlyOnWWAN() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return throttleOnlyOnWWAN_;
}

void HCBandwidthThrottle::setThrottledByWWAN(bool throttled) {
    std::lock_guard<std::mutex> lock(mutex_);
    throttledByWWAN_ = throttled;
}

bool HCBandwidthThrottle::throttledByWWAN() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return throttledByWWAN_;
}

void HCBandwidthThrottle::throttleForWWANUsingLimit(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    throttleOnlyOnWWAN_ = true;
    maxBandwidthPerSecond_ = bytes;
}

void HCBandwidthThrottle::withWakeUpTime(const std::function<void(std::optional<double> wakeUp)>& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    fn(wakeUpTime_);
}
