#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace pf {
class RunLoop;
}
namespace pf::sysconfig {
class ReachabilityTarget;
}

enum NetworkStatus : std::int32_t {
    NotReachable = 0,
    ReachableViaWWAN = 1,
    ReachableViaWiFi = 2,
};

// Posted on the thread that started the notifier, with the NetReachability
// object as the notification's object.
inline constexpr const char* kReachabilityChangedNotification = "NetworkReachabilityChangedNotification";

// Can the network be reached now, and how: the question asked before a mail
// composer is shown. On this machine any interface that is up with an
// address other than loopback counts as Wi-Fi; the mobile data network is
// never reported.
//
// Thread safety: queries from any thread; startNotifier and stopNotifier on
// the thread whose run loop delivers the notifications.
class NetReachability : public std::enable_shared_from_this<NetReachability> {
public:
    // Null when no target can be made for the name.
    static std::shared_ptr<NetReachability> reachabilityWithHostName(const std::string& hostName);
    // Null when the address is not an IPv4 one.
    static std::shared_ptr<NetReachability> reachabilityWithAddress(const sockaddr_in* hostAddress);
    static std::shared_ptr<NetReachability> reachabilityForInternetConnection();
    static std::shared_ptr<NetReachability> reachabilityForLocalWiFi();
    // "a.b.c.d" of an IPv4 address in network byte order.
    static std::string makeAddressKey(in_addr_t address);

    explicit NetReachability(std::shared_ptr<pf::sysconfig::ReachabilityTarget> reachabilityRef);
    ~NetReachability();
    NetReachability(const NetReachability&) = delete;
    NetReachability& operator=(const NetReachability&) = delete;

    // Announces every change of the flags on the calling thread's run loop
    // (default mode); false when the watch cannot be set up.
    bool startNotifier();
    void stopNotifier();

    bool isEqual(const NetReachability& other) const { return key() == other.key(); }

    NetworkStatus networkStatusForFlags(std::uint32_t flags) const;
    NetworkStatus currentReachabilityStatus() const;
    bool isReachable() const;
    bool isConnectionRequired() const;
    bool connectionRequired() const { return isConnectionRequired(); }
    bool isConnectionOnDemand() const;
    bool isInterventionRequired() const;
    bool isReachableViaWWAN() const;
    bool isReachableViaWiFi() const;
    // The current flags; 0 when they cannot be read.
    std::uint32_t reachabilityFlags() const;

    std::string key() const;
    void setKey(const std::string& key);

private:
    bool readFlags(std::uint32_t& flags) const;

    mutable std::mutex keyMutex_;  // the key is read and set whole
    std::string key_;
    std::shared_ptr<pf::sysconfig::ReachabilityTarget> reachabilityRef;
    std::weak_ptr<pf::RunLoop> notifierLoop_;  // where startNotifier scheduled the target
};
