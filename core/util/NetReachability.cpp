/*
 * Reports whether a host, an IPv4 address, any internet route or the link-local network can be
 * reached, by reading the flags of a ReachabilityTarget. The factory functions create the target
 * and set a key that names what is watched; networkStatusForFlags uses that key to single out the
 * local Wi-Fi case. startNotifier registers a callback on the calling thread's run loop that posts
 * kReachabilityChangedNotification. stopNotifier, also run by the destructor, removes it again.
 * Objects must be owned by a shared_ptr for the callback to post.
 */
#include "core/util/NetReachability.h"

#include <arpa/inet.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sysconfig/ReachabilityTarget.h"

using namespace pf::sysconfig;

namespace {

constexpr const char* kInternetConnectionKey = "InternetConnection";
constexpr const char* kLocalWiFiKey = "LocalWiFiConnection";

sockaddr_in ipv4Address(in_addr_t networkOrder) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = networkOrder;
    return address;
}

}  // namespace

NetReachability::NetReachability(std::shared_ptr<ReachabilityTarget> reachabilityRef)
    : reachabilityRef(std::move(reachabilityRef)) {}

NetReachability::~NetReachability() {
    stopNotifier();
}

std::shared_ptr<NetReachability> NetReachability::reachabilityWithHostName(const std::string& hostName) {
    auto target = ReachabilityTarget::createWithName(hostName);
    if (!target) return nullptr;
    auto reachability = std::make_shared<NetReachability>(std::move(target));
    // The host name is the key; a later setKey by the caller replaces it.
    reachability->setKey(hostName);
    return reachability;
}

std::shared_ptr<NetReachability> NetReachability::reachabilityWithAddress(const sockaddr_in* hostAddress) {
    if (!hostAddress) return nullptr;
    auto target = ReachabilityTarget::createWithAddress(*hostAddress);
    if (!target) return nullptr;
    auto reachability = std::make_shared<NetReachability>(std::move(target));
    reachability->setKey(makeAddressKey(hostAddress->sin_addr.s_addr));
    return reachability;
}

std::shared_ptr<NetReachability> NetReachability::reachabilityForInternetConnection() {
    sockaddr_in zero = ipv4Address(htonl(INADDR_ANY));
    auto reachability = reachabilityWithAddress(&zero);
    if (reachability) reachability->setKey(kInternetConnectionKey);
    return reachability;
}

std::shared_ptr<NetReachability> NetReachability::reachabilityForLocalWiFi() {
    sockaddr_in linkLocal = ipv4Address(htonl(0xA9FE0000));  // 169.254.0.0
    auto reachability = reachabilityWithAddress(&linkLocal);
    if (reachability) reachability->setKey(kLocalWiFiKey);
    return reachability;
}

std::string NetReachability::makeAddressKey(in_addr_t address) {
    const auto* octets = reinterpret_cast<const unsigned char*>(&address);
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
           std::to_string(octets[3]);
}

bool NetReachability::startNotifier() {
    if (!reachabilityRef) return false;
    // Empty unless the object is owned by a shared_ptr; in that case the callback is set but never
    // posts.
    std::weak_ptr<NetReachability> weak = weak_from_this();
    reachabilityRef->setCallback([weak](std::uint32_t) {
        // An owner that has let the object go hears nothing more.
        if (auto self = weak.lock())
            pf::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, self);
    });
    pf::RunLoop& loop = pf::RunLoop::current();
    if (!reachabilityRef->scheduleWithRunLoop(loop, pf::kDefaultRunLoopMode)) return false;
    // The loop is remembered weakly, so stopNotifier can unschedule from the loop used here, and
    // does nothing once that loop is gone.
    notifierLoop_ = loop.shared_from_this();
    return true;
}

void NetReachability::stopNotifier() {
    if (!reachabilityRef) return;
    if (auto loop = notifierLoop_.lock()) reachabilityRef->unscheduleFromRunLoop(*loop, pf::kDefaultRunLoopMode);
    notifierLoop_.reset();
}

bool NetReachability::readFlags(std::uint32_t& flags) const {
    // Zeroed first, so a failed read reports no flags at all.
    flags = 0;
    return reachabilityRef && reachabilityRef->getFlags(flags);
}

NetworkStatus NetReachability::networkStatusForFlags(std::uint32_t flags) const {
    if (!(flags & kReachabilityReachable)) return NotReachable;
    // For the link-local watcher only a direct route counts, and it counts as Wi-Fi.
    if (key() == kLocalWiFiKey) return (flags & kReachabilityIsDirect) ? ReachableViaWiFi : NotReachable;
    if (flags & kReachabilityIsWWAN) return ReachableViaWWAN;
    const std::uint32_t rest = flags & ~(kReachabilityReachable | kReachabilityIsLocalAddress | kReachabilityIsDirect);
    // Reachable|Transient|ConnectionRequired leaves exactly these two bits in rest and reads as
    // not reachable.
    if (rest == (kReachabilityTransientConnection | kReachabilityConnectionRequired)) return NotReachable;
    if (flags & kReachabilityTransientConnection) return ReachableViaWiFi;
    // Reachable|IsDirect leaves rest at 0, so it is Wi-Fi; Reachable|InterventionRequired alone
    // falls to the last line and is not reachable.
    if (rest == 0) return ReachableViaWiFi;
    return (flags & kReachabilityConnectionRequired) ? ReachableViaWiFi : NotReachable;
}

NetworkStatus NetReachability::currentReachabilityStatus() const {
    std::uint32_t flags = 0;
    return readFlags(flags) ? networkStatusForFlags(flags) : NotReachable;
}

bool NetReachability::isReachable() const { return currentReachabilityStatus() != NotReachable; }

bool NetReachability::isConnectionRequired() const {
    std::uint32_t flags = 0;
    return readFlags(flags) && (flags & kReachabilityConnectionRequired);
}

bool NetReachability::isConnectionOnDemand() const {
    std::uint32_t flags = 0;
    return readFlags(flags) && (flags & kReachabilityConnectionRequired) &&
           (flags & (kReachabilityConnectionOnTraffic | kReachabilityConnectionOnDemand));
}

bool NetReachability::isInterventionRequired() const {
    std::uint32_t flags = 0;
    return readFlags(flags) && (flags & kReachabilityConnectionRequired) && (flags & kReachabilityInterventionRequired);
}

bool NetReachability::isReachableViaWWAN() const { return currentReachabilityStatus() == ReachableViaWWAN; }
bool NetReachability::isReachableViaWiFi() const { return currentReachabilityStatus() == ReachableViaWiFi; }

std::uint32_t NetReachability::reachabilityFlags() const {
    std::uint32_t flags = 0;
    return readFlags(flags) ? flags : 0;
}

std::string NetReachability::key() const {
    std::lock_guard<std::mutex> lock(keyMutex_);
    return key_;
}

// Guarded by a mutex because networkStatusForFlags reads the key and may run on another thread
// than the one that set it.
void NetReachability::setKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(keyMutex_);
    key_ = key;
}
