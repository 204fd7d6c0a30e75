#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

// The process-wide bandwidth accounting of HTTP requests: bytes counted per
// one-second window, a rolling average over the last few seconds, and, when
// a limit applies, a wake-up time until which request streams stay
// unscheduled. The request class reaches the one shared instance through its
// class operations; other instances exist only in tests.
//
// The limit applies when a maximum is set and not restricted to the mobile
// data network, or when the network is reached over the mobile data network
// while that restriction is armed. Without a limit the accounting still runs
// and no stream is ever put to sleep.
//
// Times are pf::Clock seconds.
//
// Thread safety: every member from any thread, under one plain lock.
// withWakeUpTime() runs its callback inside that lock, so the callback must
// not call back into this object.
class HCBandwidthThrottle {
public:
    // At most this many seconds are kept in the usage list after trimming.
    static constexpr std::size_t kUsageSeconds = 5;

    static HCBandwidthThrottle& shared();

    HCBandwidthThrottle() = default;
    HCBandwidthThrottle(const HCBandwidthThrottle&) = delete;
    HCBandwidthThrottle& operator=(const HCBandwidthThrottle&) = delete;

    // Back to the state at start: no limit, nothing counted (tests).
    void reset();

    bool isBandwidthThrottled() const;
    std::uint64_t maxBandwidthPerSecond() const;
    // 0 switches the limit off.
    void setMaxBandwidthPerSecond(std::uint64_t bytes);

    // Adds to the current window's count.
    void incrementBandwidthUsedInLastSecond(std::uint64_t bytes);
    std::uint64_t bandwidthUsedInLastSecond() const;
    std::uint64_t averageBandwidthUsedPerSecond() const;
    // The end of the current window; nullopt before the first measurement.
    std::optional<double> measurementDate() const;
    std::optional<double> throttleWakeUpTime() const;

    // Closes the window when it has ended and, under a limit, moves the
    // wake-up time past the window's end in proportion to any overshoot.
    void measureBandwidthUsage();
    // How many body bytes one read may take now: a quarter of the maximum,
    // cut to what is left of this second's allowance; 0 without a maximum.
    std::uint64_t maxUploadReadLength();

    // The mobile-data restriction: the limit then applies only while the
    // network is reached over the mobile data network.
    void setThrottleOnlyOnWWAN(bool only);
    bool throttleOnlyOnWWAN() const;
    void setThrottledByWWAN(bool throttled);
    bool throttledByWWAN() const;
    // Arms the restriction with `bytes` per second (under the lock).
    void throttleForWWANUsingLimit(std::uint64_t bytes);

    // Calls `fn` with the wake-up time, holding the lock, so what it decides
    // stays true until it returns.
    void withWakeUpTime(const std::function<void(std::optional<double> wakeUp)>& fn);

private:
    bool throttledLocked() const;
    // Ends the current window: trims and extends the usage list, starts the
    // next window and recomputes the average. The lock is held.
    void recordBandwidthUsageLocked();

    mutable std::mutex mutex_;  // guards every field below
    std::uint64_t maxBandwidthPerSecond_ = 0;
    std::uint64_t usedInLastSecond_ = 0;
    std::optional<double> measurementDate_;
    std::deque<std::uint64_t> usage_;  // bytes of recent seconds, oldest first
    std::uint64_t average_ = 0;
    std::optional<double> wakeUpTime_;
    bool throttledByWWAN_ = false;
    bool throttleOnlyOnWWAN_ = false;
};
