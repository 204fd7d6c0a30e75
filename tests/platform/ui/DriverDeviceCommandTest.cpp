// The driver's "device" command: what the device can do, set from a script.
#include <algorithm>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/foundation/Device.h"
#include "platform/sysconfig/NetworkInterfaces.h"
#include "platform/ui/Driver.h"

using tabulink::test::UiTest;

namespace {

class DriverDeviceCommandTest : public UiTest {
protected:
    // The interface source is class-level, so it is set back to empty after every test, whatever
    // the test did to it.
    void TearDown() override {
        pf::sysconfig::NetworkInterfaces::setSource({});
        UiTest::TearDown();
    }
    pf::ui::Driver::Result run(const std::string& line) { return driver_.execute(line); }

    // Counts as a network any interface that is up and is not loopback.
    static bool hasNetwork() {
        auto list = pf::sysconfig::NetworkInterfaces::list();
        return std::any_of(list.begin(), list.end(), [](const auto& a) { return a.up && !a.loopback; });
    }

private:
    pf::ui::Driver driver_;
};

TEST_F(DriverDeviceCommandTest, SetsWhatTheDeviceCanDo) {
    pf::Device& device = pf::Device::shared();
    // Each capability switches on its own: turning texts off leaves mail on.
    ASSERT_TRUE(run("device texts off").ok);
    EXPECT_FALSE(device.canSendText());
    EXPECT_TRUE(device.canSendMail());
    ASSERT_TRUE(run("device mail off").ok);
    EXPECT_FALSE(device.canSendMail());
    ASSERT_TRUE(run("device texts on").ok);
    EXPECT_TRUE(device.canSendText());
    ASSERT_TRUE(run("device mail on").ok);
    EXPECT_TRUE(device.canSendMail());

    // A test's own interfaces first, so that "on" is seen to give them back.
    pf::sysconfig::NetworkInterfaces::setSource(
        [] { return std::vector<pf::sysconfig::InterfaceAddress>{{"eth9", true, "192.0.2.7", true, false}}; });
    // "off" hides every interface the source gives, so no local IPv4 address is found either.
    ASSERT_TRUE(run("device network off").ok);
    EXPECT_FALSE(hasNetwork());
    EXPECT_FALSE(pf::sysconfig::NetworkInterfaces::localIPv4Address());
    // After "on", the list matches the system's list name by name, not the test's eth9 source.
    ASSERT_TRUE(run("device network on").ok);
    auto list = pf::sysconfig::NetworkInterfaces::list();
    auto system = pf::sysconfig::NetworkInterfaces::systemList();
    ASSERT_EQ(list.size(), system.size());
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].name, system[i].name);
}

TEST_F(DriverDeviceCommandTest, RefusesWhatItDoesNotKnow) {
    // Covers a missing capability, a missing value, an unknown value, an unknown capability and an
    // extra word.
    for (const char* line : {"device", "device texts", "device texts maybe", "device phone on", "device texts on now"}) {
        SCOPED_TRACE(line);
        auto r = run(line);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.output.empty());
    }
    // The help text states the command's accepted form.
    EXPECT_NE(pf::ui::Driver::helpText().find("device texts|mail|network on|off"), std::string::npos);
}

}  // namespace
