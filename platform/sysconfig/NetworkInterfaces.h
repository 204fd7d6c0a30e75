#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pf::sysconfig {

// One address of one network interface, as the system lists them: an
// interface with several addresses appears once per address.
struct InterfaceAddress {
    std::string name;      // "eth0", "wlan0", "lo"
    bool isIPv4 = false;   // the address is an IPv4 one
    std::string address;   // numeric text ("192.168.1.20", "fe80::1"); "" for other kinds
    bool up = false;       // the interface is administratively up
    bool loopback = false;
};

// The machine's network interfaces, and the local IPv4 address that the
// upload screen shows. The list comes from getifaddrs(3) unless a test
// injects its own; the interface that counts as "local" can be named (by
// setLocalInterfaceName, else by $TABULINK_NETWORK_INTERFACE), and otherwise
// is the first one that is up, not a loopback and has an IPv4 address.
//
// Thread safety: every function may be called from any thread.
class NetworkInterfaces {
public:
    using Source = std::function<std::vector<InterfaceAddress>()>;
    // Names the local interface when no name was set.
    static constexpr const char* kInterfaceVariable = "TABULINK_NETWORK_INTERFACE";

    // The addresses of all interfaces, in the system's order.
    static std::vector<InterfaceAddress> list();
    // What getifaddrs(3) reports; empty when it fails.
    static std::vector<InterfaceAddress> systemList();
    // Replaces the list that list() answers; an empty function restores the
    // system's.
    static void setSource(Source source);

    // The interface whose address is the local one; "" (the default, unless
    // the variable names one) picks the first interface that is up and not a
    // loopback, with an IPv4 address.
    static void setLocalInterfaceName(std::string name);
    static std::string localInterfaceName();

    // The address of the first IPv4 entry of interface `name`; nullopt when
    // it has none.
    static std::optional<std::string> ipv4AddressOfInterface(std::string_view name);
    // The local IPv4 address by the rule above; nullopt when there is none.
    static std::optional<std::string> localIPv4Address();
};

}  // namespace pf::sysconfig
