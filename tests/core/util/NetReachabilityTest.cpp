/*
 * Tests NetReachability, which turns a set of flags into a NetworkStatus. In these tests the
 * status follows the interface list supplied through NetworkInterfaces, which the fixture swaps
 * with setSource and clears in TearDown. The tests cover the flag rules for the internet and
 * local-WiFi objects, the keys and equality that identify what an object watches, status read from
 * interface lists, and the notifier. The notifier posts kReachabilityChangedNotification through
 * the default NotificationCenter after ReachabilityTarget::interfacesChanged, only when the status
 * really changed, and stops after stopNotifier.
 */
#include "core/util/NetReachability.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sysconfig/NetworkInterfaces.h"
#include "platform/sysconfig/ReachabilityTarget.h"

namespace {

using pf::sysconfig::InterfaceAddress;
using pf::sysconfig::NetworkInterfaces;

// Loopback alone; loopback plus an Ethernet address; and the same address marked down, which
// differs from kWithEthernet only in its fourth field.
const std::vector<InterfaceAddress> kLoopbackOnly = {{"lo", true, "127.0.0.1", true, true}};
const std::vector<InterfaceAddress> kWithEthernet = {{"lo", true, "127.0.0.1", true, true},
                                                     {"eth0", true, "192.168.1.20", true, false}};
const std::vector<InterfaceAddress> kEthernetDown = {{"lo", true, "127.0.0.1", true, true},
                                                     {"eth0", true, "192.168.1.20", false, false}};

class NetReachabilityTest : public testing::Test {
protected:
    void use(std::vector<InterfaceAddress> list) {
        // The lambda captures its own copy of the list, so the source stays valid after the
        // caller's vector is gone.
        NetworkInterfaces::setSource([list] { return list; });
    }
    void TearDown() override { NetworkInterfaces::setSource({}); }
};

// Builds an IPv4 socket address from dotted text, with the port left at zero.
sockaddr_in address(const char* dotted) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, dotted, &a.sin_addr);
    return a;
}

// The two objects read the same flags differently. The internet object reports WWAN whenever the
// mobile bit joins reachable, even with the direct bit (0x60002). The local-WiFi object answers
// ReachableViaWiFi only for a direct route. Connection-required makes the internet object
// NotReachable with the transient bit (0x7) but not with on-traffic (0x0E).
TEST_F(NetReachabilityTest, FlagsAreJudgedInTheirOrder) {
    auto internet = NetReachability::reachabilityForInternetConnection();
    auto wifi = NetReachability::reachabilityForLocalWiFi();
    ASSERT_TRUE(internet && wifi);
    const struct {
        std::uint32_t flags;
        NetworkStatus internet;
        NetworkStatus localWiFi;
    } cases[] = {
        {0x0, NotReachable, NotReachable},
        {0x2, ReachableViaWiFi, NotReachable},             // reachable, nothing else
        {0x7, NotReachable, NotReachable},                 // transient + connection required
        {0x10007, NotReachable, NotReachable},             // the same on a local address
        {0x3, ReachableViaWiFi, NotReachable},             // transient alone
        {0x0E, ReachableViaWiFi, NotReachable},            // connection required on traffic
        {0x12, NotReachable, NotReachable},                // intervention required
        {0x40002, ReachableViaWWAN, NotReachable},         // mobile data
        {0x60002, ReachableViaWWAN, ReachableViaWiFi},     // mobile data, direct
        {0x20002, ReachableViaWiFi, ReachableViaWiFi},     // direct
        {0x40000, NotReachable, NotReachable},             // not reachable wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags);
        EXPECT_EQ(internet->networkStatusForFlags(c.flags), c.internet);
        EXPECT_EQ(wifi->networkStatusForFlags(c.flags), c.localWiFi);
    }
}

// A key names the watched target: fixed words for the two standard objects and the dotted address
// for an address. makeAddressKey gives the same text from the raw network-order s_addr.
TEST_F(NetReachabilityTest, KeysNameWhatIsWatched) {
    EXPECT_EQ(NetReachability::reachabilityForInternetConnection()->key(), "InternetConnection");
    EXPECT_EQ(NetReachability::reachabilityForLocalWiFi()->key(), "LocalWiFiConnection");
    sockaddr_in ten = address("10.0.0.1");
    EXPECT_EQ(NetReachability::reachabilityWithAddress(&ten)->key(), "10.0.0.1");
    EXPECT_EQ(NetReachability::makeAddressKey(ten.sin_addr.s_addr), "10.0.0.1");
    auto a = NetReachability::reachabilityWithHostName("example.org");
    auto b = NetReachability::reachabilityWithHostName("example.org");
    ASSERT_TRUE(a && b);
    // isEqual holds for two objects made for the same host name and fails across different
    // targets.
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_FALSE(a->isEqual(*NetReachability::reachabilityForInternetConnection()));
    // Inputs that cannot be watched give nullptr: an empty host name, or an address whose family
    // is not AF_INET.
    EXPECT_EQ(NetReachability::reachabilityWithHostName(""), nullptr);
    sockaddr_in v6{};
    v6.sin_family = AF_INET6;
    EXPECT_EQ(NetReachability::reachabilityWithAddress(&v6), nullptr);
}

// With status taken from the interface list, an up non-loopback interface is ReachableViaWiFi for
// every target. Loopback alone, a down interface or an empty list gives NotReachable. WWAN and
// connection-required never arise this way.
TEST_F(NetReachabilityTest, AnInterfaceThatIsUpCountsAsWiFi) {
    const struct {
        const char* name;
        std::vector<InterfaceAddress> interfaces;
        NetworkStatus internet;
        NetworkStatus localWiFi;
        NetworkStatus host;
    } cases[] = {
        {"loopback only", kLoopbackOnly, NotReachable, NotReachable, NotReachable},
        {"ethernet up", kWithEthernet, ReachableViaWiFi, ReachableViaWiFi, ReachableViaWiFi},
        {"ethernet down", kEthernetDown, NotReachable, NotReachable, NotReachable},
        {"no interfaces", {}, NotReachable, NotReachable, NotReachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.interfaces);
        // A new object is made after each use() so that it reads the list just set.
        auto internet = NetReachability::reachabilityForInternetConnection();
        EXPECT_EQ(internet->currentReachabilityStatus(), c.internet);
        // isReachable agrees with the status for every list.
        EXPECT_EQ(internet->isReachable(), c.internet != NotReachable);
        EXPECT_FALSE(internet->isReachableViaWWAN());
        EXPECT_FALSE(internet->isConnectionRequired());
        EXPECT_EQ(NetReachability::reachabilityForLocalWiFi()->currentReachabilityStatus(), c.localWiFi);
        EXPECT_EQ(NetReachability::reachabilityWithHostName("example.org")->currentReachabilityStatus(), c.host);
        // The machine itself is always there.
        EXPECT_EQ(NetReachability::reachabilityWithHostName("localhost")->currentReachabilityStatus(),
                  ReachableViaWiFi);
    }
}

TEST_F(NetReachabilityTest, NotifierAnnouncesChangesUntilStopped) {
    pf::ScopedVirtualClock clock(1700000000.0);
    use(kLoopbackOnly);
    auto internet = NetReachability::reachabilityForInternetConnection();
    int heard = 0;
    std::shared_ptr<void> heardObject;
    // Owner token for the observer. Removing it at the end keeps the lambda, which captures locals
    // by reference, from running after the test returns.
    auto owner = std::make_shared<int>(0);
    pf::NotificationCenter::defaultCenter().addObserver(owner, kReachabilityChangedNotification,
                                                        [&](const pf::Notification& n) {
                                                            ++heard;
                                                            heardObject = n.object;
                                                        });
    // Starts from loopback only, so NotReachable is the baseline against which a change is judged.
    ASSERT_TRUE(internet->startNotifier());

    use(kWithEthernet);
    // Changing the list is not enough on its own: interfacesChanged triggers the re-check. The
    // post arrives through the run loop, which runs until heard is 1, with a limit of 5.
    pf::sysconfig::ReachabilityTarget::interfacesChanged();
    EXPECT_TRUE(pf::RunLoop::current().runUntil([&] { return heard == 1; }, 5));
    // The notification's object is the watching NetReachability itself.
    EXPECT_EQ(heardObject.get(), internet.get());

    // Nothing changed: nothing announced.
    pf::sysconfig::ReachabilityTarget::interfacesChanged();
    // The status is still ReachableViaWiFi, so nothing is posted and the wait runs out.
    EXPECT_FALSE(pf::RunLoop::current().runUntil([&] { return heard > 1; }, 1));

    internet->stopNotifier();
    use(kLoopbackOnly);
    pf::sysconfig::ReachabilityTarget::interfacesChanged();
    // After stopNotifier a real change back to loopback only goes unannounced, so heard stays at
    // 1.
    EXPECT_FALSE(pf::RunLoop::current().runUntil([&] { return heard > 1; }, 1));
    EXPECT_EQ(heard, 1);
    pf::NotificationCenter::defaultCenter().removeObservers(owner);
}

}  // namespace
