/*
 * Answers reachability flags for a host name or an IPv4 address from the current interface list,
 * and reports flag changes to a callback. getFlags reads NetworkInterfaces::list() on each call,
 * and no name is resolved. scheduleWithRunLoop watches a netlink route socket on a run loop and
 * adds the target to a process-wide list of weak pointers. Each netlink wake-up, or a call to
 * interfacesChanged, makes reevaluate work out the flags again and call the callback only when
 * they differ from the last ones. Targets are reached through weak pointers, so a destroyed target
 * is skipped, not called.
 */
#include "platform/sysconfig/ReachabilityTarget.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/foundation/Strings.h"
#include "platform/sysconfig/NetworkInterfaces.h"

namespace pf::sysconfig {
namespace {

// Compared with the top 16 bits of an address kept in host byte order.
constexpr std::uint32_t kLinkLocalNetwork = 0xA9FE0000;  // 169.254.0.0

std::mutex gRegistryMutex;
// Weak, so being registered does not keep a target alive. Unscheduling leaves its entry;
// interfacesChanged prunes expired entries and skips targets that have no loop.
std::vector<std::weak_ptr<ReachabilityTarget>> gScheduled;  // guarded by gRegistryMutex

// An up, non-loopback entry with an address of either family counts, so an interface with only an
// IPv6 address makes the network usable.
bool networkUsable(const std::vector<InterfaceAddress>& interfaces) {
    return std::any_of(interfaces.begin(), interfaces.end(),
                       [](const InterfaceAddress& i) { return i.up && !i.loopback && !i.address.empty(); });
}

// inet_pton yields network byte order, so ntohl brings it to the host order address_ is kept in.
bool isOwnAddress(const std::vector<InterfaceAddress>& interfaces, std::uint32_t address) {
    for (const auto& i : interfaces) {
        in_addr a{};
        if (i.isIPv4 && ::inet_pton(AF_INET, i.address.c_str(), &a) == 1 && ntohl(a.s_addr) == address) return true;
    }
    return false;
}

// A socket that hears of links and addresses coming and going; none when
// it cannot be opened.
pf::UniqueFd openNetlink() {
    pf::UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd) return {};
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Joins the multicast groups for link changes and for IPv4 and IPv6 address changes.
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return {};
    return fd;
}

}  // namespace

ReachabilityTarget::ReachabilityTarget(Token, std::string hostName, std::uint32_t address, bool byAddress)
    : hostName_(std::move(hostName)), address_(address), byAddress_(byAddress) {}

ReachabilityTarget::~ReachabilityTarget() {
    // Takes the netlink source off its loop so no further wake-ups come for this target.
    if (source_) source_->remove();
}

std::shared_ptr<ReachabilityTarget> ReachabilityTarget::createWithName(const std::string& hostName) {
    if (hostName.empty()) return nullptr;
    // Targets are always owned by a shared_ptr, which weak_from_this in scheduleWithRunLoop relies
    // on.
    return std::make_shared<ReachabilityTarget>(Token{}, hostName, 0, false);
}

std::shared_ptr<ReachabilityTarget> ReachabilityTarget::createWithAddress(const sockaddr_in& address) {
    if (address.sin_family != AF_INET) return nullptr;
    return std::make_shared<ReachabilityTarget>(Token{}, std::string(), ntohl(address.sin_addr.s_addr), true);
}

bool ReachabilityTarget::getFlags(std::uint32_t& flags) const {
    const std::vector<InterfaceAddress> interfaces = NetworkInterfaces::list();
    const bool usable = networkUsable(interfaces);
    flags = 0;
    if (byAddress_) {
        // Any 127.x.x.x address, or one of this machine's IPv4 addresses, is local and direct even
        // when no network is usable.
        if ((address_ >> 24) == 127 || isOwnAddress(interfaces, address_)) {
            flags = kReachabilityReachable | kReachabilityIsLocalAddress | kReachabilityIsDirect;
        } else if (usable) {
            flags = kReachabilityReachable;
            // The link-local network is the directly attached one.
            if ((address_ & 0xFFFF0000) == kLinkLocalNetwork) flags |= kReachabilityIsDirect;
        }
    } else if (pf::equalsIgnoringCase(hostName_, "localhost")) {
        flags = kReachabilityReachable | kReachabilityIsLocalAddress | kReachabilityIsDirect;
    } else if (usable) {
        flags = kReachabilityReachable;
    }
    // Always true: an interface list that fails to load is simply empty, which yields flags 0.
    return true;
}

void ReachabilityTarget::setCallback(Callback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = std::move(callback);
}

bool ReachabilityTarget::scheduleWithRunLoop(RunLoop& loop, const std::string& mode) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second schedule, on any loop or in any mode, fails while the first one is active.
        if (source_) return false;
        netlink_ = openNetlink();
        if (!netlink_) return false;
        std::uint32_t flags = 0;
        // The starting flags are recorded without a callback, so only later changes are reported.
        getFlags(flags);
        lastFlags_ = flags;
        std::weak_ptr<ReachabilityTarget> weak = weak_from_this();
        source_ = loop.addFdSource(
            netlink_.get(), POLLIN,
            [weak](FdSource& source, short) {
                char buffer[8192];
                // Drains every queued notice from the non-blocking socket, so one wake-up covers a
                // burst; the messages are not parsed.
                while (::recv(source.fd(), buffer, sizeof buffer, 0) > 0) {
                }
                // The weak pointer keeps the source from extending the target's life; a target
                // that is gone is ignored.
                if (auto self = weak.lock()) self->reevaluate();
            },
            {mode});
        loop_ = loop.shared_from_this();
        mode_ = mode;
    }
    // Registered after the target's lock is released, so this file never holds a target lock and
    // the registry lock together.
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    gScheduled.push_back(weak_from_this());
    return true;
}

void ReachabilityTarget::unscheduleFromRunLoop(RunLoop& loop, const std::string& mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the loop and mode that scheduled the target can unschedule it; any other call does
    // nothing. lastFlags_ keeps its value.
    if (!source_ || loop_.lock().get() != &loop || mode_ != mode) return;
    source_->remove();
    source_.reset();
    netlink_.reset();
    loop_.reset();
}

void ReachabilityTarget::reevaluate() {
    std::uint32_t flags = 0;
    // Worked out before taking the lock; getFlags uses only the const fields and the interface
    // list.
    getFlags(flags);
    Callback callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An unscheduled target, or unchanged flags, produces no callback.
        if (!source_ || flags == lastFlags_) return;
        lastFlags_ = flags;
        callback = callback_;
    }
    // Called outside the lock on a copy, so the callback may call setCallback or
    // unscheduleFromRunLoop without deadlocking.
    if (callback) callback(flags);
}

void ReachabilityTarget::interfacesChanged() {
    std::vector<std::shared_ptr<ReachabilityTarget>> targets;
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        // Pruning here is the only place the registry shrinks.
        std::erase_if(gScheduled, [](const auto& w) { return w.expired(); });
        for (const auto& w : gScheduled)
            if (auto t = w.lock()) targets.push_back(std::move(t));
    }
    for (const auto& target : targets) {
        std::shared_ptr<RunLoop> loop;
        std::string mode;
        {
            std::lock_guard<std::mutex> lock(target->mutex_);
            // A target that was unscheduled, or whose loop was destroyed, has no loop and is
            // skipped.
            loop = target->loop_.lock();
            mode = target->mode_;
        }
        if (!loop) continue;
        std::weak_ptr<ReachabilityTarget> weak = target;
        // Posted, not called, so reevaluate and the callback run on the target's own loop thread,
        // in its mode.
        loop->post([weak] { if (auto t = weak.lock()) t->reevaluate(); }, {mode});
    }
}

}  // namespace pf::sysconfig
