/*
 * Lists the machine's interface addresses and picks the local IPv4 address. One process-wide
 * State, guarded by its mutex, holds an optional injected Source and a set local interface name.
 * list() answers from the Source when one is set and from getifaddrs otherwise, and the address
 * lookups build on list(). The local name comes from the set value, then from the environment
 * variable. An empty name falls back to the first entry that is up, not a loopback and IPv4.
 */
#include "platform/sysconfig/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace pf::sysconfig {
namespace {

struct State {
    std::mutex mutex;  // guards both fields
    NetworkInterfaces::Source source;
    std::string localName;
};

// A function-local static, so the state is built on first use and its construction is thread-safe.
State& state() {
    static State s;
    return s;
}

struct FreeInterfaces {
    void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};

}  // namespace

std::vector<InterfaceAddress> NetworkInterfaces::systemList() {
    std::vector<InterfaceAddress> out;
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) return out;
    // Owning the list frees it on every return, including an exception thrown inside the loop.
    std::unique_ptr<ifaddrs, FreeInterfaces> owned(raw);
    for (const ifaddrs* a = raw; a; a = a->ifa_next) {
        InterfaceAddress entry;
        // An entry without an address, or of another family, is still listed, with an empty
        // address and isIPv4 false.
        entry.name = a->ifa_name ? a->ifa_name : "";
        entry.up = (a->ifa_flags & IFF_UP) != 0;
        entry.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
                entry.isIPv4 = true;
                entry.address = text;
            }
        } else if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET6) {
            char text[INET6_ADDRSTRLEN] = {};
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            // An IPv6 entry sets only address; isIPv4 stays false, so the IPv4 lookups skip it.
            if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) entry.address = text;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<InterfaceAddress> NetworkInterfaces::list() {
    Source source;
    {
        std::lock_guard lock(state().mutex);
        // The function is copied so that the lock is released before it is called.
        source = state().source;
    }
    // Called unlocked: a test's source may itself ask for the system list.
    return source ? source() : systemList();
}

void NetworkInterfaces::setSource(Source source) {
    std::lock_guard lock(state().mutex);
    state().source = std::move(source);
}

void NetworkInterfaces::setLocalInterfaceName(std::string name) {
    std::lock_guard lock(state().mutex);
    state().localName = std::move(name);
}

std::string NetworkInterfaces::localInterfaceName() {
    {
        std::lock_guard lock(state().mutex);
        // A name set in code wins over the variable; setting "" goes back to the variable.
        if (!state().localName.empty()) return state().localName;
    }
    const char* configured = std::getenv(kInterfaceVariable);
    return configured ? configured : "";
}

std::optional<std::string> NetworkInterfaces::ipv4AddressOfInterface(std::string_view name) {
    for (const auto& a : list())
        if (a.name == name && a.isIPv4) return a.address;
    return std::nullopt;
}

std::optional<std::string> NetworkInterfaces::localIPv4Address() {
    const std::string name = localInterfaceName();
    // A named interface without an IPv4 address gives nullopt; the search does not fall back to
    // other interfaces.
    if (!name.empty()) return ipv4AddressOfInterface(name);
    for (const auto& a : list())
        if (a.isIPv4 && a.up && !a.loopback) return a.address;
    return std::nullopt;
}

}  // namespace pf::sysconfig
