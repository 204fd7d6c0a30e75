#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UniqueFd.h"

namespace pf::sysconfig {

// Reachability flags, with the values callers compare.
enum ReachabilityFlag : std::uint32_t {
    kReachabilityTransientConnection = 1,
    kReachabilityReachable = 2,
    kReachabilityConnectionRequired = 4,
    kReachabilityConnectionOnTraffic = 8,
    kReachabilityInterventionRequired = 0x10,
    kReachabilityConnectionOnDemand = 0x20,
    kReachabilityIsLocalAddress = 0x10000,
    kReachabilityIsDirect = 0x20000,
    kReachabilityIsWWAN = 0x40000,
};

// Whether a host name or an IPv4 address can be reached now, judged from the
// machine's interfaces (NetworkInterfaces): any interface that is up and not
// a loopback, with an address, makes the network reachable, directly (as a
// phone's Wi-Fi would). The mobile data network never exists here, and no
// name is looked up: reachability says whether traffic could leave the
// machine, not whether a peer answers.
//
// A target scheduled on a run loop watches the kernel's interface and
// address changes (a netlink socket on that loop) and calls its callback on
// that loop's thread whenever its flags change.
//
// Thread safety: getFlags from any thread; scheduling and unscheduling on the
// loop's own thread; the callback runs there.
class ReachabilityTarget : public std::enable_shared_from_this<ReachabilityTarget> {
public:
    using Callback = std::function<void(std::uint32_t flags)>;

    // Null for an empty name.
    static std::shared_ptr<ReachabilityTarget> createWithName(const std::string& hostName);
    // Null unless the address is an IPv4 one.
    static std::shared_ptr<ReachabilityTarget> createWithAddress(const sockaddr_in& address);

    ~ReachabilityTarget();

    // The current flags; false when they cannot be read.
    bool getFlags(std::uint32_t& flags) const;

    void setCallback(Callback callback);
    // Starts watching on `loop` in `mode`; false when the watch cannot be set
    // up or the target is scheduled already.
    bool scheduleWithRunLoop(RunLoop& loop, const std::string& mode);
    void unscheduleFromRunLoop(RunLoop& loop, const std::string& mode);

    // Makes every scheduled target look at the interfaces again, as a kernel
    // change notice does (tests call it after changing the injected list).
    static void interfacesChanged();

    struct Token {};
    ReachabilityTarget(Token, std::string hostName, std::uint32_t address, bool byAddress);

private:
    void reevaluate();

    const std::string hostName_;
    const std::uint32_t address_;  // host byte order
    const bool byAddress_;

    std::mutex mutex_;  // guards the fields below
    Callback callback_;
    std::shared_ptr<FdSource> source_;
    std::weak_ptr<RunLoop> loop_;
    std::string mode_;
    pf::UniqueFd netlink_;
    std::uint32_t lastFlags_ = 0;
};

}  // namespace pf::sysconfig
