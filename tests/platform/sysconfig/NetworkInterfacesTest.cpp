/*
 * Checks how NetworkInterfaces picks the local IPv4 address from a list installed with setSource.
 * With no interface named, it takes the first entry that is IPv4, up and not a loopback, in list
 * order. When a name is set in code or through kInterfaceVariable, it takes that interface's first
 * IPv4 entry, even if that entry is down or a loopback. A name set in code wins over the variable.
 * The last case reads the machine's own list.
 */
#include "platform/sysconfig/NetworkInterfaces.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using pf::sysconfig::InterfaceAddress;
using pf::sysconfig::NetworkInterfaces;

class LocalAddress : public testing::Test {
protected:
    // Undoes what a case installed (the source and the interface name), so cases do not see each
    // other's settings.
    void TearDown() override {
        NetworkInterfaces::setSource({});
        NetworkInterfaces::setLocalInterfaceName("");
    }
    // The lambda captures the list by value, so the source stays valid after use returns.
    static void use(std::vector<InterfaceAddress> list) {
        NetworkInterfaces::setSource([list] { return list; });
    }
};

TEST_F(LocalAddress, TheFirstInterfaceThatIsUpAndNotALoopback) {
    // Fields in order: name, whether the address is IPv4, the address, whether the interface is
    // up, and whether it is a loopback.
    const InterfaceAddress lo{"lo", true, "127.0.0.1", true, true};
    const InterfaceAddress downV4{"eth0", true, "10.0.0.2", false, false};
    const InterfaceAddress wlanV6{"wlan0", false, "fe80::1", true, false};
    const InterfaceAddress wlanV4{"wlan0", true, "192.168.1.20", true, false};
    const InterfaceAddress usbV4{"usb0", true, "172.16.0.5", true, false};
    const struct {
        const char* name;
        std::vector<InterfaceAddress> list;
        std::optional<std::string> expected;
    } cases[] = {
        {"loopback and a down interface are passed over", {lo, downV4, wlanV6, wlanV4, usbV4}, "192.168.1.20"},
        {"only a loopback", {lo}, std::nullopt},
        {"only IPv6", {lo, wlanV6}, std::nullopt},
        {"no interfaces", {}, std::nullopt},
        {"the list's order decides", {usbV4, wlanV4}, "172.16.0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.list);
        EXPECT_EQ(NetworkInterfaces::localIPv4Address(), c.expected);
    }
}

TEST_F(LocalAddress, ANamedInterface) {
    use({{"lo", true, "127.0.0.1", true, true},
         {"eth0", false, "fe80::2", true, false},
         {"eth0", true, "10.0.0.2", false, false},
         {"eth0", true, "10.0.0.3", true, false},
         {"wlan0", true, "192.168.1.20", true, false}});
    const struct {
        const char* interface;
        std::optional<std::string> expected;
    } cases[] = {
        {"eth0", "10.0.0.2"},  // its first IPv4 entry
        {"lo", "127.0.0.1"},
        {"wlan1", std::nullopt},
        {"", "10.0.0.3"},      // by the rule: the first IPv4 entry that is up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interface);
        NetworkInterfaces::setLocalInterfaceName(c.interface);
        // The name reads back exactly as set, the empty one included.
        EXPECT_EQ(NetworkInterfaces::localInterfaceName(), c.interface);
        EXPECT_EQ(NetworkInterfaces::localIPv4Address(), c.expected);
    }
}

TEST_F(LocalAddress, TheVariableNamesTheInterfaceUnlessOneWasSet) {
    use({{"eth0", true, "10.0.0.3", true, false}, {"wlan0", true, "192.168.1.20", true, false}});
    ::setenv(NetworkInterfaces::kInterfaceVariable, "wlan0", 1);
    EXPECT_EQ(NetworkInterfaces::localIPv4Address(), "192.168.1.20");
    // A name set in code takes over from the variable, which still says wlan0.
    NetworkInterfaces::setLocalInterfaceName("eth0");
    EXPECT_EQ(NetworkInterfaces::localIPv4Address(), "10.0.0.3");
    // Clearing the name in code lets the variable decide again; setting the variable to empty then
    // counts as no name.
    NetworkInterfaces::setLocalInterfaceName("");
    ::setenv(NetworkInterfaces::kInterfaceVariable, "", 1);
    EXPECT_EQ(NetworkInterfaces::localIPv4Address(), "10.0.0.3");  // empty: the first by the rule
    ::unsetenv(NetworkInterfaces::kInterfaceVariable);
}

TEST(SystemInterfaces, LoopbackIsReportedAsSuch) {
    // Every Linux machine has a loopback interface, in a container too.
    bool sawLoopbackV4 = false;
    for (const auto& a : NetworkInterfaces::systemList()) {
        EXPECT_FALSE(a.name.empty());
        if (a.isIPv4 && a.address == "127.0.0.1") {
            EXPECT_TRUE(a.loopback);
            sawLoopbackV4 = true;
        }
    }
    EXPECT_TRUE(sawLoopbackV4);
    // With no name set, the loopback is never chosen; a machine with only a loopback gives no
    // address, which also passes.
    EXPECT_NE(NetworkInterfaces::localIPv4Address(), "127.0.0.1");
}

}  // namespace
